// Display values: each attribute in the form the schema gives it, checked
// at its edges in process, and on the samples and a random capture against
// the lines of the plug-in's own text that show the same values.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>
#include <sstream>

#include "analyzer/output/DisplayValues.h"
#include "host/SharedMain.h"
#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

using qvanalyze::RecordedAttribute;
using qvanalyze::SinkOperation;

// Makes a record as the decoder would hand it over, without running one. The bits hold the value
// as 64 raw bits, and the operation tells how to read them, signed or not.
RecordedAttribute Attribute(const char* name, SinkOperation operation, std::uint64_t bits) {
  RecordedAttribute attribute;
  attribute.id = GetSchemaDefsDynamic()->GetAttributeId(name);
  attribute.operation = operation;
  attribute.bits = bits;
  return attribute;
}

// Text and JSON have separate expectations because they part ways on plain numbers: 2^53 needs no
// special form as text but gets a display string in JSON.
struct DisplayCase {
  RecordedAttribute attribute;
  const char* text;  // as -a shows it; nullptr: the plain number
  const char* json;  // the JSON "display"; nullptr: none
};

TEST(DisplayValuesTest, EachFormAtItsEdges) {
  // The conversion is modulo 2^64, so -1 becomes 64 one bits, which the signed operation reads
  // back as -1.
  const auto negative = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
  // The rows sit on both sides of each limit. An IMSI is padded to 15 digits, and one of 16 digits
  // stays as it is. A BSID is 12 hexadecimal digits up to 2^48 - 1, and 2^48 itself turns into the
  // decimal 281474976710656. For the identification, 0xE8FE6F80 is 3908988800 seconds since 1900;
  // less the 2208988800 up to 1970 that is 1700000000, and a low half of 0x80000000 adds half a
  // second.
  const DisplayCase cases[] = {
      {Attribute("ATTR_ID_MIP_HOME_ADDRESS", SinkOperation::AddUInt32, 0xC0000201), "192.0.2.1", "192.0.2.1"},
      {Attribute("ATTR_ID_MIP_HOME_ADDRESS", SinkOperation::AddUInt32, 0), "0.0.0.0", "0.0.0.0"},
      {Attribute("ATTR_ID_MIP_CARE_OF_ADDRESS", SinkOperation::AddUInt32, 0xFFFFFFFF), "255.255.255.255",
       "255.255.255.255"},
      // Too wide for an address: the number as it is.
      {Attribute("ATTR_ID_MIP_HOME_AGENT", SinkOperation::AddUInt64, 0x100000000), nullptr, nullptr},
      {Attribute("ATTR_ID_CDMA_IMSI", SinkOperation::AddInt64, 1019876543210), "001019876543210", "001019876543210"},
      {Attribute("ATTR_ID_CDMA_IMSI", SinkOperation::AddInt64, 0), "000000000000000", "000000000000000"},
      {Attribute("ATTR_ID_CDMA_IMSI", SinkOperation::AddInt64, 999999999999999), "999999999999999", "999999999999999"},
      {Attribute("ATTR_ID_CDMA_IMSI", SinkOperation::AddInt64, 1000000000000000), "1000000000000000",
       "1000000000000000"},
      {Attribute("ATTR_ID_CDMA_IMSI", SinkOperation::AddInt64, negative(-1)), "-1", "-1"},
      {Attribute("ATTR_ID_CDMA_BSID", SinkOperation::AddInt64, 0x0FA100212B52), "0FA100212B52", "0FA100212B52"},
      {Attribute("ATTR_ID_CDMA_BSID", SinkOperation::AddInt64, 0), "000000000000", "000000000000"},
      {Attribute("ATTR_ID_CDMA_BSID", SinkOperation::AddInt64, 0xFFFFFFFFFFFF), "FFFFFFFFFFFF", "FFFFFFFFFFFF"},
      {Attribute("ATTR_ID_CDMA_BSID", SinkOperation::AddInt64, 0x1000000000000), "281474976710656",
       "281474976710656"},
      // NTP: seconds since 1900 in the high half, 2^-32 seconds in the low;
      // a first bit of 0 counts from 2036.
      {Attribute("ATTR_ID_MIP_IDENTIFICATION", SinkOperation::AddUInt64, 0xE8FE6F8000000000),
       "0xe8fe6f8000000000 (2023-11-14T22:13:20.000000Z)", "0xe8fe6f8000000000 (2023-11-14T22:13:20.000000Z)"},
      {Attribute("ATTR_ID_MIP_IDENTIFICATION", SinkOperation::AddUInt64, 0xE8FE6F8080000000),
       "0xe8fe6f8080000000 (2023-11-14T22:13:20.500000Z)", "0xe8fe6f8080000000 (2023-11-14T22:13:20.500000Z)"},
      {Attribute("ATTR_ID_MIP_IDENTIFICATION", SinkOperation::AddUInt64, 0x8000000000000000),
       "0x8000000000000000 (1968-01-20T03:14:08.000000Z)", "0x8000000000000000 (1968-01-20T03:14:08.000000Z)"},
      {Attribute("ATTR_ID_MIP_IDENTIFICATION", SinkOperation::AddUInt64, 0x0000000100000000),
       "0x0000000100000000 (2036-02-07T06:28:17.000000Z)", "0x0000000100000000 (2036-02-07T06:28:17.000000Z)"},
      // Plain numbers: a display in JSON only beyond 2^53 - 1, either way.
      {Attribute("ATTR_ID_A11_PSI", SinkOperation::AddUInt32, 42177), nullptr, nullptr},
      {Attribute("ATTR_ID_A11_PSI", SinkOperation::AddUInt64, 9007199254740991), nullptr, nullptr},
      {Attribute("ATTR_ID_A11_PSI", SinkOperation::AddUInt64, 9007199254740992), nullptr, "9007199254740992"},
      {Attribute("ATTR_ID_A11_SID", SinkOperation::AddInt64, negative(-9007199254740991)), nullptr, nullptr},
      {Attribute("ATTR_ID_A11_SID", SinkOperation::AddInt64, negative(-9007199254740992)), nullptr,
       "-9007199254740992"},
      {Attribute("ATTR_ID_MIP_MOBILE_NODE_NAI", SinkOperation::AddEmpty, 0), nullptr, nullptr},
  };
  // One writer serves all the rows, so anything it kept from one attribute would show in the next.
  qvanalyze::DisplayValueWriter displays;
  for (const DisplayCase& test : cases) {
    std::string text;
    // The return value says whether anything was appended. On false the text must stay untouched,
    // which the next check confirms by expecting it to be empty.
    EXPECT_EQ(displays.AppendAttribute(text, test.attribute), test.text != nullptr) << test.attribute.bits;
    EXPECT_EQ(text, test.text != nullptr ? test.text : "") << test.attribute.bits;
    std::string json;
    EXPECT_EQ(displays.AppendJson(json, test.attribute), test.json != nullptr) << test.attribute.bits;
    // The fragment starts with a comma because it is appended after another member of the
    // attribute's JSON object.
    EXPECT_EQ(json, test.json != nullptr ? std::string(", \"display\": \"") + test.json + "\"" : "") << test.attribute.bits;
  }
}

// What the plug-in's text shows of each value with a display form.
struct TextValues {
  std::vector<std::string> addresses;  // Home Address, Home Agent, Care-of Address lines, in order
  std::vector<std::string> identifications;
  std::vector<std::string> imsis;  // Formatted IMSI lines of 15 digits
  std::vector<std::string> bsids;
};

// Returns the first capture group of each match in the order of the text, so a pattern needs
// exactly one group that matters and writes its other groups as (?:...).
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (std::sregex_iterator match(text.begin(), text.end(), expression), end; match != end; ++match) {
    found.push_back((*match)[1]);
  }
  return found;
}

std::string Upper(std::string text) {
  // The cast to unsigned char is required: std::toupper is undefined for negative values other
  // than EOF.
  for (char& character : text) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  return text;
}

// Takes both sides from the same JSON line: the plug-in's own text in its "text" member, and the
// display strings in its attributes. The run therefore must not use --no-text.
void CheckAgainstText(const std::string& capture) {
  const ProcessResult result = RunProgram(Analyzer(), {"--json", capture});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::istringstream lines(result.out);
  // Counts what was found in the text. If its wording changed, the patterns would match nothing
  // and empty lists could agree with each other; the check at the end catches that.
  std::size_t checked = 0;
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document frame;
    frame.Parse(line.c_str());
    ASSERT_FALSE(frame.HasParseError());
    const std::string text = frame["text"].GetString();
    // One pattern for all three kinds of address, so that the list keeps the order in which they
    // stand in the text. The space before the newline is part of the line.
    std::vector<std::string> addresses = Matches(text, "(?:Home Address|Home Agent|Care-of-Address|Care-of Address): "
                                                       "([0-9.]+) \n");
    std::vector<std::string> identifications;
    for (std::string bytes : Matches(text, "Identification: ((?:[0-9a-f]{2} ){7}[0-9a-f]{2})\n")) {
      // The text spaces out the bytes: "e8 fe 6f 80 00 00 00 00" becomes 0xe8fe6f8000000000, the
      // form in which the display string starts.
      bytes.erase(std::remove(bytes.begin(), bytes.end(), ' '), bytes.end());
      identifications.push_back("0x" + bytes);
    }
    const std::vector<std::string> imsis = Matches(text, "Formatted IMSI: ([0-9]{15})\n");
    // The number before the parenthesis may be padded or negative and is not kept; the twelve
    // hexadecimal digits inside it are.
    std::vector<std::string> bsids = Matches(text, "BSID: +-?[0-9]+ \\(([0-9A-Fa-f]{12})\\),\n");
    std::vector<std::string> ourAddresses;
    std::vector<std::string> ourIdentifications;
    std::vector<std::string> ourImsis;
    std::vector<std::string> ourBsids;
    for (const auto& attribute : frame["attributes"].GetArray()) {
      const std::string name = attribute["name"].GetString();
      // Plain numbers and strings without a display form have nothing to compare.
      if (!attribute.HasMember("display")) continue;
      const std::string display = attribute["display"].GetString();
      // The three attributes go into one list to mirror the single pattern above, so their order
      // is checked as well as their values.
      if (name == "ATTR_ID_MIP_HOME_ADDRESS" || name == "ATTR_ID_MIP_HOME_AGENT" ||
          name == "ATTR_ID_MIP_CARE_OF_ADDRESS") {
        ourAddresses.push_back(display);
      } else if (name == "ATTR_ID_MIP_IDENTIFICATION") {
        // Keeps 0x and 16 digits, which is 18 characters, and drops the date that the text's line
        // does not show.
        ourIdentifications.push_back(display.substr(0, 18));
      } else if (name == "ATTR_ID_CDMA_IMSI" && display.size() == 15) {
        ourImsis.push_back(display);
      } else if (name == "ATTR_ID_CDMA_BSID") {
        ourBsids.push_back(display);
      }
    }
    // Whole lists are compared, so a missing, additional or reordered value fails, not just a
    // wrong one.
    EXPECT_EQ(ourAddresses, addresses) << line;
    EXPECT_EQ(ourIdentifications, identifications) << line;
    // A Formatted IMSI of fewer digits has no 15 to restore; every one of 15 does.
    for (const std::string& imsi : imsis) EXPECT_NE(std::find(ourImsis.begin(), ourImsis.end(), imsi), ourImsis.end()) << line;
    // The pattern accepts digits in either case, while the display form is in capitals.
    for (std::string& bsid : bsids) bsid = Upper(bsid);
    EXPECT_EQ(ourBsids, bsids) << line;
    checked += addresses.size() + identifications.size() + imsis.size() + bsids.size();
  }
  EXPECT_GT(checked, 0u) << capture;
}

TEST(DisplayValuesTest, SamplesShowWhatThePluginsTextShows) {
  for (const char* sample : {"a11-session.pcap", "mip-session.pcapng"}) CheckAgainstText(SourcePath(std::string("samples/") + sample));
}

TEST(DisplayValuesTest, ARandomCaptureShowsWhatThePluginsTextShows) {
  const std::string capture = ScratchDirectory() + "/random-display.pcap";
  // An assertion, since without the capture the check below would fail for a misleading reason.
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--random", "29", "1500", capture}).exitStatus, 0);
  CheckAgainstText(capture);
}

// The README's ways of reading the JSON without losing digits.
TEST(DisplayValuesTest, JqAndPythonReadTheIdentificationWhole) {
  const std::string jsonPath = ScratchDirectory() + "/mip-session.jsonl";
  // One frame is enough, and it keeps the expected output of both tools to a single line.
  const ProcessResult json = RunProgram(Analyzer(), {"--json", "--no-text", "-c", "1", SourcePath("samples/mip-session.pcapng")});
  ASSERT_EQ(json.exitStatus, 0);
  WriteFile(jsonPath, json.out);
  // The display string is taken because a double holds integers exactly only up to 2^53, and this
  // value is far beyond. With -r the string is printed without its quotes.
  const ProcessResult jq =
      RunProgram("/usr/bin/jq", {"-r", ".attributes[] | select(.name == \"ATTR_ID_MIP_IDENTIFICATION\") | .display", jsonPath});
  ASSERT_EQ(jq.exitStatus, 0) << jq.err;
  // 0xe8fe6f58 is 40 less than 0xe8fe6f80, hence 22:12:40 and not 22:13:20.
  EXPECT_EQ(jq.out, "0xe8fe6f5800000000 (2023-11-14T22:12:40.000000Z)\n");
  // Python's integers have no size limit, so here the JSON number itself can be read, and its
  // hexadecimal form shows that no digit was lost.
  const ProcessResult python = RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import json, sys\n"
       "for line in open(sys.argv[1]):\n"
       "    for a in json.loads(line)['attributes']:\n"
       "        if a['name'] == 'ATTR_ID_MIP_IDENTIFICATION': print(a['value'], hex(a['value']))\n",
       jsonPath});
  ASSERT_EQ(python.exitStatus, 0) << python.err;
  EXPECT_EQ(python.out, "16788978884631592960 0xe8fe6f5800000000\n");
}

}  // namespace
}  // namespace e2e
