// Installed the Debian way: the package cpack makes, its control data and
// contents, the analyzer it installs run from another folder, its manual
// page and bash completion.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// The package the PackageBuild test made, extracted into a scratch root
// once per test process.
class Package {
 public:
  static const Package& Get() {
    static const Package package;
    return package;
  }

  std::string deb;
  std::string root;

 private:
  Package() {
    for (const auto& entry : std::filesystem::directory_iterator(QV_PACKAGE_DIR)) {
      if (entry.path().extension() == ".deb") deb = entry.path();
    }
    if (deb.empty()) throw std::runtime_error("no package in " QV_PACKAGE_DIR);
    root = ScratchDirectory() + "/root";
    const ProcessResult extracted = RunProgram("/usr/bin/dpkg-deb", {"-x", deb, root});
    EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
  }
};

TEST(PackageTest, ControlDataDeclaresTheDebianDependencies) {
  const ProcessResult info = RunProgram("/usr/bin/dpkg-deb", {"-I", Package::Get().deb});
  ASSERT_EQ(info.exitStatus, 0) << info.err;
  for (const char* line : {" Package: qvo-analyze\n", " Section: net\n", " Architecture: ", " Maintainer: ",
                           " Description: decode Mobile IP and 3GPP2 A11 signalling in captures\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
  std::smatch depends;
  ASSERT_TRUE(std::regex_search(info.out, depends, std::regex(" Depends: ([^\n]*)\n"))) << info.out;
  std::set<std::string> names;
  std::istringstream list(depends[1].str());
  for (std::string entry; std::getline(list, entry, ',');) {
    std::istringstream words(entry);
    std::string name;
    words >> name;
    names.insert(name);
  }
  for (const char* package : {"libc6", "libstdc++6", "libpcap0.8", "libpugixml1v5", "libpcre2-8-0", "libzstd1",
                              "liblz4-1", "zlib1g"}) {
    EXPECT_EQ(names.count(package), 1u) << package << " in " << depends[1];
  }
}

TEST(PackageTest, ContentsLieUnderUsr) {
  const ProcessResult contents = RunProgram("/usr/bin/dpkg-deb", {"-c", Package::Get().deb});
  ASSERT_EQ(contents.exitStatus, 0) << contents.err;
  std::set<std::string> files;
  std::istringstream lines(contents.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string path = line.substr(line.rfind(' ') + 1);
    EXPECT_TRUE(path.starts_with("./usr/")) << path;
    if (line.front() == '-') files.insert(path);
  }
  const std::set<std::string> expected = {
      "./usr/bin/qvo-analyze",
      "./usr/lib/qvo-analyze/Qvp_RFC_3344_MIP.so",
      "./usr/lib/qvo-analyze/libQvoSharedMain.so",
      "./usr/lib/qvo-analyze/libqvplatform.so",
      "./usr/share/man/man1/qvo-analyze.1.gz",
      "./usr/share/bash-completion/completions/qvo-analyze",
      "./usr/share/qvo-analyze/clickhouse/sessions.sql",
      "./usr/share/qvo-analyze/clickhouse/transactions.sql",
  };
  EXPECT_EQ(files, expected);
}

// The installed analyzer finds its plug-in and libraries from wherever it
// is started, and decodes as the built one does.
TEST(PackageTest, TheInstalledAnalyzerDecodesASampleFromAnyFolder) {
  const std::string sample = SourcePath("samples/a11-session.pcap");
  const ProcessResult built = RunProgram(Analyzer(), {"-a", sample});
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  const ProcessResult installed =
      RunProgram("/usr/bin/env", {"--chdir=/", Package::Get().root + "/usr/bin/qvo-analyze", "-a", sample});
  EXPECT_EQ(installed.exitStatus, 0) << installed.err;
  EXPECT_TRUE(installed.out == built.out) << installed.out.substr(0, 400);
  const ProcessResult version = RunProgram(Package::Get().root + "/usr/bin/qvo-analyze", {"--plugin-info"});
  EXPECT_EQ(version.exitStatus, 0) << version.err;
}

TEST(PackageTest, BashCompletionOffersOptionsAndFields) {
  const std::string script = Package::Get().root + "/usr/share/bash-completion/completions/qvo-analyze";
  const std::string analyzer = Package::Get().root + "/usr/bin/qvo-analyze";
  const auto complete = [&](const std::string& words, int current) {
    const ProcessResult result = RunProgram(
        "/bin/bash", {"-c", "source '" + script + "'; COMP_WORDS=('" + analyzer + "' " + words +
                                "); COMP_CWORD=" + std::to_string(current) + "; _qvo_analyze; echo \"${COMPREPLY[*]}\""});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
  };
  EXPECT_EQ(complete("--display", 1), "--display-filter\n");
  EXPECT_EQ(complete("-e ATTR_ID_CDMA_I", 2), "ATTR_ID_CDMA_IMSI\n");
  EXPECT_EQ(complete("-Y 'code == 1 && ims'", 2), "code == 1 && imsi\n");
  EXPECT_EQ(complete("-T f", 2), "fields\n");
  EXPECT_EQ(complete("-E occ", 2), "occurrence=f occurrence=l occurrence=a\n");
  EXPECT_EQ(complete("-E sep", 2), "separator=/t separator=/s separator=comma separator=tab separator=space\n");
  // No file name where the argument is a rule or a number; one where it is a file.
  for (const char* option : {"-d", "--decode-as", "--fragment-memory", "--fragment-timeout", "--reply-timeout"}) {
    EXPECT_EQ(complete(std::string(option) + " ''", 2), "\n") << option;
  }
  EXPECT_NE(complete("-r ''", 2), "\n");
}

// Each option as a pair of its short and long names, from --help and from
// the manual page.
std::set<std::pair<std::string, std::string>> HelpOptions() {
  const ProcessResult help = RunProgram(Analyzer(), {"--help"});
  std::set<std::pair<std::string, std::string>> options;
  const std::regex line("\n  (?:-(\\w), |    )--([a-z-]+)");
  for (std::sregex_iterator match(help.out.begin(), help.out.end(), line), end; match != end; ++match) {
    options.emplace((*match)[1], (*match)[2]);
  }
  return options;
}

std::set<std::pair<std::string, std::string>> ManualOptions() {
  std::string page = ReadFile(SourcePath("analyzer/app/qvo-analyze.1"));
  page = std::regex_replace(page, std::regex("\\\\-"), "-");
  std::set<std::pair<std::string, std::string>> options;
  const std::regex item("\\.TP\n(?:\\\\fB-(\\w)\\\\fR, )?\\\\fB--([a-z-]+)\\\\fR");
  for (std::sregex_iterator match(page.begin(), page.end(), item), end; match != end; ++match) {
    options.emplace((*match)[1], (*match)[2]);
  }
  return options;
}

TEST(PackageTest, TheManualPageListsTheOptionsOfHelp) {
  const auto help = HelpOptions();
  ASSERT_GT(help.size(), 20u);
  EXPECT_EQ(ManualOptions(), help);
  const ProcessResult rendered = RunProgram(
      "/usr/bin/env", {"MANWIDTH=80", "man", "--warnings", "-l", Package::Get().root + "/usr/share/man/man1/qvo-analyze.1.gz"});
  EXPECT_EQ(rendered.exitStatus, 0) << rendered.err;
  EXPECT_EQ(rendered.err, "");
  EXPECT_NE(rendered.out.find("DISPLAY FILTER"), std::string::npos);
}

}  // namespace
}  // namespace e2e
