// A Mobile IP request whose NAI holds line feeds, tabs and the text of a
// frame header, a reply and an attribute line, then the real reply: every
// output form shows two frames, and the NAI's lines only inside the first.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// The capture goes last, after the options, and each test here decodes the same one, so their
// results describe the same two frames.
ProcessResult AnalyzeForgedFrames(std::vector<std::string> options) {
  options.push_back(GeneratedCapture("forged-frames"));
  return RunProgram(Analyzer(), options);
}

// Splits at line feeds and keeps empty lines, which the attribute test counts: "a\n\nb\n" gives a,
// an empty line and b. Text after the last line feed is not returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(ForgedFramesTest, TextShowsTheNaisLinesIndentedUnderItsFrame) {
  const ProcessResult result = AnalyzeForgedFrames({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Each line the NAI starts is indented by four spaces like the rest of the decoded text, and
  // even its empty line becomes four spaces, so a truly empty line still marks the end of a frame.
  // A tab that opens a line stays a tab, while the one after "Status:" is shown as \x09.
  EXPECT_EQ(result.out,
            "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.100:49152 -> 198.51.100.50:434  275 bytes\n"
            "    *** Mobile IP Frame ***\n"
            "    Registration Request\n"
            "    Flags:\n"
            "      Reserved Bit: no\n"
            "      Reverse Tunneling: no\n"
            "      V.J. Compression: no\n"
            "      GRE Encapsulation: no\n"
            "      Minimal Encapsulation: no\n"
            "      Decapsulation by mobile node: no\n"
            "      Broadcast Datagrams: no\n"
            "      Simultaneous Bindings: no\n"
            "    Lifetime: 600 \n"
            "    Home Address: 192.0.2.100 \n"
            "    Home Agent: 198.51.100.50 \n"
            "    Care-of-Address: 203.0.113.1 \n"
            "    Identification: e8 fe 6f 80 00 00 00 00\n"
            "    *** Mobile Node Network Access Identifier Extension ***\n"
            "    MN-NAI: mn1@example.com\n"
            "    \n"
            "    Frame 2  2023-11-14T22:13:21.000000Z  198.51.100.50:434 -> 192.0.2.100:49152  20 bytes\n"
            "    *** Mobile IP Frame ***\n"
            "    Registration Reply\n"
            "    Status:\\x09Registration Accepted \n"
            "      ATTR_ID_MIP_REG_REPLY_CODE = 0  [AddUInt8]\n"
            "    \tHome Agent: 198.51.100.50\n"
            "\n"
            "Frame 2  2023-11-14T22:13:21.000000Z  198.51.100.50:434 -> 192.0.2.100:49152  20 bytes\n"
            "    *** Mobile IP Frame ***\n"
            "    Registration Reply\n"
            "    Status: Registration Accepted \n"
            "    Lifetime: 600 \n"
            "    Home Address: 192.0.2.100 \n"
            "    Home Agent: 198.51.100.50 \n"
            "    Identification: e8 fe 6f 80 00 00 00 00\n"
            "\n");
}

// With the attributes, the lines that start at column 0 are the two real
// headers, and those at the host's indentation the real attributes.
TEST(ForgedFramesTest, AttributesAreTheOnlyLinesAtTheHostsIndentation) {
  const ProcessResult result = AnalyzeForgedFrames({"-a"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> headers;
  std::vector<std::string> hostLines;
  std::size_t emptyLines = 0;
  // Sorts the lines by indentation alone: none for a frame header, exactly two spaces for an
  // attribute, more for decoded text, which is ignored. From an attribute line it keeps the name,
  // the part between the two spaces and the next one. The empty case has to come first, since the
  // next test reads the line's first character.
  for (const std::string& line : Lines(result.out)) {
    if (line.empty()) ++emptyLines;
    else if (line[0] != ' ') headers.push_back(line);
    else if (line.rfind("  ", 0) == 0 && line[2] != ' ') hostLines.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(headers, (std::vector<std::string>{
                         "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.100:49152 -> 198.51.100.50:434  275 bytes",
                         "Frame 2  2023-11-14T22:13:21.000000Z  198.51.100.50:434 -> 192.0.2.100:49152  20 bytes"}));
  // One empty line closes each real frame; a third would mean that one from the NAI got through
  // without its indentation.
  EXPECT_EQ(emptyLines, 2u);
  // Eight attributes of the request, then five of the reply. The forged reply code brings two
  // spaces of its own and gets four more, so it stands at six and is not collected; the name
  // appears once, from the real reply.
  EXPECT_EQ(hostLines, (std::vector<std::string>{
                           "ATTR_ID_MIP_MESSAGE_TYPE", "ATTR_ID_MIP_SESSION_LIFETIME", "ATTR_ID_MIP_HOME_ADDRESS",
                           "ATTR_ID_MIP_HOME_AGENT", "ATTR_ID_MIP_CARE_OF_ADDRESS", "ATTR_ID_MIP_IDENTIFICATION",
                           "ATTR_ID_MIP_EXTENSION", "ATTR_ID_MIP_MOBILE_NODE_NAI", "ATTR_ID_MIP_MESSAGE_TYPE",
                           "ATTR_ID_MIP_REG_REPLY_CODE", "ATTR_ID_MIP_HOME_ADDRESS", "ATTR_ID_MIP_HOME_AGENT",
                           "ATTR_ID_MIP_IDENTIFICATION"}));
  // In the attribute list line feeds are escaped too, unlike in the decoded text, so the whole NAI
  // stays on one line whatever it holds. Both of its tabs are shown as \x09.
  const std::string naiLine =
      "  ATTR_ID_MIP_MOBILE_NODE_NAI = \"mn1@example.com\\x0a\\x0aFrame 2  2023-11-14T22:13:21.000000Z  "
      "198.51.100.50:434 -> 192.0.2.100:49152  20 bytes\\x0a*** Mobile IP Frame ***\\x0aRegistration Reply\\x0a"
      "Status:\\x09Registration Accepted \\x0a  ATTR_ID_MIP_REG_REPLY_CODE = 0  [AddUInt8]\\x0a"
      "\\x09Home Agent: 198.51.100.50\"  [AddString]\n";
  EXPECT_NE(result.out.find(naiLine), std::string::npos) << result.out;
}

// JSON keeps every byte of the NAI, in the text and in the attribute, on
// the first frame's line.
TEST(ForgedFramesTest, JsonHoldsTheNaiWholeInItsFramesObject) {
  const ProcessResult result = AnalyzeForgedFrames({"--json"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  // Line feeds inside JSON strings are escaped, so a raw one ends an object and two frames make
  // exactly two lines. Stopping here on any other count also protects the use of lines[0] below.
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    rapidjson::Document frame;
    frame.Parse(lines[index].c_str());
    ASSERT_FALSE(frame.HasParseError()) << lines[index];
    EXPECT_EQ(frame["frame"].GetUint64(), index + 1);
  }
  rapidjson::Document request;
  // Parsed again on its own, because the loop's document lasts for one pass only.
  request.Parse(lines[0].c_str());
  // Stays empty if the attribute is missing, and the searches below then fail.
  std::string nai;
  for (const auto& attribute : request["attributes"].GetArray()) {
    if (std::string(attribute["name"].GetString()) == "ATTR_ID_MIP_MOBILE_NODE_NAI") nai = attribute["value"].GetString();
  }
  // After parsing, the line feeds and the tab are the raw bytes again, not the escapes that the
  // text form shows.
  EXPECT_NE(nai.find("\n\nFrame 2  "), std::string::npos) << lines[0];
  EXPECT_NE(nai.find("\n\tHome Agent: "), std::string::npos) << lines[0];
  const std::string text = request["text"].GetString();
  // The decoded text must contain the attribute's value unchanged: in JSON neither the four-space
  // indentation nor the \x09 escapes are applied to it.
  EXPECT_NE(text.find("MN-NAI: " + nai + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace e2e
