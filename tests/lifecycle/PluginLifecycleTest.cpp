// Loads the built plug-in in child processes, through the probe, and reads
// its file with the binary tools, as a host and a packager see it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host/AttributeIds.h"
#include "tests/support/ProjectVersion.h"

namespace {

struct CommandResult {
  int status;
  std::string output;  // standard output and standard error
};

CommandResult RunCommand(const std::string& command) {
  CommandResult run{-1, ""};
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quote(const char* path) { return std::string("'") + path + "'"; }

CommandResult Probe(const char* scenario) { return RunCommand(Quote(QV_PROBE_PATH) + " " + Quote(QV_PLUGIN_PATH) + " " + scenario); }

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Loading looks every attribute name up once, in table order, and touches
// no COM function.
std::string LoadLines() {
  std::string lookups = "schema lookups:";
  for (const AttributeIdentifier& identifier : kAttributeIdentifiers) lookups += std::string(" ") + identifier.name;
  return Lines({"> load: 38 schema lookups, 0 COM calls", lookups});
}

const std::string kConnectionToTheFakeService = Lines({
    "CoInitialize = S_FALSE",
    "service created",
    "CoCreateInstance(service, 7, IUnknown) = S_OK",
    "OleRun = S_OK",
    "Setup(null)",
    "Exists(\"quilvo.fileformats.qvp_rfc_3344_mip\")",
    "GetLogger(\"quilvo.fileformats.qvp_rfc_3344_mip\")",
    "GetLevel",
    "companion 1 created",
    "CoCreateInstance(companion, 7, IUnknown) = S_OK",
    "OleRun = S_OK",
    "companion 1 released",
    "companion 2 created",
    "CoCreateInstance(companion, 7, IUnknown) = S_OK",
    "OleRun = S_OK",
    "service released",
});

const std::string kDecodersAfterTheFirstCall = Lines({
    "> GetDecoder(0, &decoder) = S_OK",
    "> GetDecoder(0, &decoder) = S_OK",
    "distinct decoders: yes",
    "> first Decode on port 434 = S_OK, offset 24, first attribute AddUInt8(ATTR_ID_MIP_MESSAGE_TYPE, 1)",
    "> second Decode on port 699 = S_OK, offset 20, first attribute AddUInt8(ATTR_ID_A11_MESSAGE_TYPE, 3)",
    "> GetXMLConfig(null, 0, &length) = S_OK, length 282",
});

// The whole document, handed over into a buffer of the size the host was told.
const std::string kDocumentHandOver = Lines({
    "> GetXMLConfig(buffer, 282, &length) = S_OK, length 281",
    "<?xml version=\"1.0\"?>",
    "<Quilvo:ProtocolDecoder Name=\"MIP\" Family=\"RFC\" Version=\"1.0\" Vendor=\"Quilvo Ltd.\">",
    "<Quilvo:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MobileIP\"/>",
    "<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>",
    "</Quilvo:ProtocolDecoder>",
});

const std::string kUnloadOfAConnectedLogger = Lines({
    "> unload",
    "companion 2 released",
    "logger released",
    "CoUninitialize",
});

TEST(PluginLifecycle, LoadingAndUnloadingAloneNeverConnects) {
  const CommandResult run = Probe("load-unload");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, LoadLines() + "> unload\n");
}

TEST(PluginLifecycle, TheFirstConfigurationRequestConnectsOnceAndUnloadingDisconnects) {
  const CommandResult run = Probe("xml-first");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            LoadLines() + "> GetXMLConfig(null, 0, &length) = S_OK, length 282\n" + kConnectionToTheFakeService +
                kDocumentHandOver + "> GetDecoder(0, &decoder) = S_OK\n" + kUnloadOfAConnectedLogger);
}

TEST(PluginLifecycle, TheFirstDecoderRequestConnectsEvenWithoutAPointerAndYieldsIndependentDecoders) {
  const CommandResult run = Probe("decoder-first");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, LoadLines() + "> GetDecoder(0, null) = E_POINTER\n" + kConnectionToTheFakeService +
                            kDecodersAfterTheFirstCall + kUnloadOfAConnectedLogger);
}

TEST(PluginLifecycle, AFailedConnectionIsNotTriedAgainAndTheModuleWorksWithoutIt) {
  const CommandResult run = Probe("no-service");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, LoadLines() +
                            Lines({
                                "> GetDecoder(0, null) = E_POINTER",
                                "CoInitialize = S_FALSE",
                                "CoCreateInstance(service, 7, IUnknown) = REGDB_E_CLASSNOTREG",
                                "CoCreateInstance(companion, 7, IUnknown) = REGDB_E_CLASSNOTREG",
                            }) +
                            kDecodersAfterTheFirstCall + "> unload\n");
}

TEST(PluginLifecycle, ThePluginFindsTheHostsLoggingService) {
  const CommandResult run = Probe("logging-service");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, LoadLines() +
                            Lines({
                                "> GetDecoder(0, null) = E_POINTER",
                                "CoInitialize = S_FALSE",
                                "CoCreateInstance(service, 7, IUnknown) = S_OK",
                                "OleRun = S_OK",
                                "CoCreateInstance(companion, 7, IUnknown) = S_OK",
                                "OleRun = S_OK",
                                "CoCreateInstance(companion, 7, IUnknown) = S_OK",
                                "OleRun = S_OK",
                            }) +
                            kDecodersAfterTheFirstCall + "> unload\nCoUninitialize\n");
}

TEST(PluginLifecycle, OverlappingFirstCallsConnectOnceAndAddTheBindingsOnce) {
  const CommandResult run = Probe("overlapping-first-calls");
  EXPECT_EQ(run.status, 0);
  // The caller that connects is a thread of its own, new to COM.
  std::string connection = kConnectionToTheFakeService;
  connection.replace(0, connection.find('\n'), "CoInitialize = S_OK");
  EXPECT_EQ(run.output, LoadLines() + "> 8 overlapping first calls\n" + connection +
                            "> GetXMLConfig(null, 0, &length) = S_OK, length 282\n" + kDocumentHandOver +
                            kUnloadOfAConnectedLogger);
}

TEST(PluginFile, ExportsExactlyTheTwoFunctions) {
  const CommandResult run = RunCommand(Quote(QV_NM_PATH) + " -D --defined-only " + Quote(QV_PLUGIN_PATH));
  ASSERT_EQ(run.status, 0) << run.output;
  std::set<std::string> symbols;
  std::istringstream lines(run.output);
  for (std::string address, type, name; lines >> address >> type >> name;) symbols.insert(type + " " + name);
  EXPECT_EQ(symbols, (std::set<std::string>{"T QvoProtocolModuleGetDecoder", "T QvoProtocolModuleGetXMLConfig"}));
}

TEST(PluginFile, CarriesItsVersionBlockInAReadOnlySection) {
  const CommandResult strings = RunCommand(Quote(QV_READELF_PATH) + " -p .qvp_version " + Quote(QV_PLUGIN_PATH));
  ASSERT_EQ(strings.status, 0) << strings.output;
  std::string entries;
  std::istringstream lines(strings.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t bracket = line.find("]  ");
    if (line.find("  [") == 0 && bracket != std::string::npos) entries += line.substr(bracket + 3) + "\n";
  }
  EXPECT_EQ(entries, Lines({
                         "FixedFileVersion=" + test::ProjectVersionText('.'),
                         "FileVersion=" + test::ProjectVersionText(','),
                         "FileDescription=Protocol Decode for Qvp_RFC_3344_MIP DLL",
                         "InternalName=Qvp_RFC_3344_MIP",
                         "OriginalFilename=Qvp_RFC_3344_MIP.DLL",
                     }));

  // Allocated and not writable: no W among the section's flags.
  const CommandResult sections = RunCommand(Quote(QV_READELF_PATH) + " -W -S " + Quote(QV_PLUGIN_PATH));
  std::istringstream table(sections.output);
  std::string flags = "missing";
  for (std::string line; std::getline(table, line);) {
    if (line.find(" .qvp_version ") == std::string::npos) continue;
    std::istringstream fields(line.substr(line.find(".qvp_version")));
    std::string name, type, address, offset, size, entrySize;
    fields >> name >> type >> address >> offset >> size >> entrySize >> flags;
  }
  EXPECT_EQ(flags, "A");
}

TEST(PluginFile, IsNamedForTheHostAndFindsItsLibrariesBesideItself) {
  EXPECT_TRUE(std::string(QV_PLUGIN_PATH).ends_with("/Qvp_RFC_3344_MIP.so"));
  const CommandResult dynamic = RunCommand(Quote(QV_READELF_PATH) + " -d " + Quote(QV_PLUGIN_PATH));
  ASSERT_EQ(dynamic.status, 0) << dynamic.output;
  // The tag column is narrower in a 32-bit file, so the run path is looked
  // for on the RUNPATH line wherever it starts.
  std::string runPathLine;
  std::istringstream entries(dynamic.output);
  for (std::string line; std::getline(entries, line);) {
    if (line.find("(RUNPATH)") != std::string::npos) runPathLine = line;
  }
  EXPECT_TRUE(runPathLine.ends_with(" Library runpath: [$ORIGIN]")) << dynamic.output;
  EXPECT_NE(dynamic.output.find("Shared library: [libqvplatform.so]"), std::string::npos);
  EXPECT_NE(dynamic.output.find("Shared library: [libQvoSharedMain.so]"), std::string::npos);
}

}  // namespace
