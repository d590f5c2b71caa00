// The manual page is the option reference: every option --help lists is
// described there, with the defaults --help states (which --help writes
// from the constants that hold them).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

// The page's text as troff source, with "\-" read as "-" and the font
// changes and line breaks of a paragraph taken out.
std::string PlainManualPage() {
  std::string page = ReadFile(SourcePath("analyzer/app/qvo-analyze.1"));
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(page, std::regex(R"(\n(?!\.))"), " ");
}

// The paragraph of the page that describes `option`, its name first.
std::string ParagraphOf(const std::string& page, const std::string& option) {
  const std::regex paragraph("\\n\\.TP ([^\\n]*" + option + "\\b[^\\n]*)");
  std::smatch match;
  return std::regex_search(page, match, paragraph) ? match[1].str() : std::string();
}

TEST(ManualPageTest, DescribesEveryOptionWithTheDefaultsTheHelpStates) {
  const ProcessResult help = RunProgram(Analyzer(), {"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  const std::string page = PlainManualPage();
  // An option's help runs from its name to the next option's.
  const std::regex option(R"(\n(?:  -\w, |      )(--[\w-]+)([\s\S]*?)(?=\n(?:  -\w, |      )--|\n\n|\n[A-Z]))");
  std::size_t options = 0;
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
    ++options;
    const std::string name = (*it)[1].str();
    const std::string paragraph = ParagraphOf(page, name);
    EXPECT_FALSE(paragraph.empty()) << name << " is not described in the manual page";
    const std::string text = std::regex_replace((*it)[2].str(), std::regex(R"(\s+)"), " ");
    const std::regex stated(R"(default (\d[\d.]*))");
    for (std::sregex_iterator fact(text.begin(), text.end(), stated); fact != std::sregex_iterator(); ++fact) {
      EXPECT_NE(paragraph.find("default " + (*fact)[1].str()), std::string::npos)
          << name << ": the help says \"" << (*fact)[0].str() << "\", the manual page: " << paragraph;
    }
  }
  EXPECT_GT(options, 20u) << "the options of --help were not found in:\n" << help.out;
}

}  // namespace
}  // namespace e2e
