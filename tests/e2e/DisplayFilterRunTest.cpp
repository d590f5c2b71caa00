// qvo-analyze -Y on the samples and on a random capture: every filter
// shows exactly the frames that the full JSON output says it should, each
// as the unfiltered run writes it, on one thread or several, and with -c.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// One frame of the JSON output: its line and its attributes by name.
struct JsonFrame {
  std::string line;
  std::uint64_t number = 0;
  std::string source;
  std::string destination;
  std::uint64_t bytes = 0;
  std::multimap<std::string, std::string> strings;
  std::multimap<std::string, std::int64_t> signedValues;
  std::multimap<std::string, std::uint64_t> unsignedValues;

  bool Has(const std::string& name) const {
    return strings.count(name) + signedValues.count(name) + unsignedValues.count(name) != 0;
  }
  std::vector<std::uint64_t> Unsigned(const std::string& name) const {
    std::vector<std::uint64_t> values;
    for (auto [at, end] = unsignedValues.equal_range(name); at != end; ++at) values.push_back(at->second);
    return values;
  }
  bool AnyUnsigned(const std::string& name, const std::function<bool(std::uint64_t)>& predicate) const {
    for (const std::uint64_t value : Unsigned(name)) {
      if (predicate(value)) return true;
    }
    return false;
  }
};

// The wire bytes of a JSON string: the analyzer writes each byte as the code
// point of its value, which the parser hands back in UTF-8.
std::string Latin1(const std::string& utf8) {
  std::string bytes;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80 || at + 1 == utf8.size()) {
      bytes += static_cast<char>(lead);
    } else {
      bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[++at]) & 0x3F));
    }
  }
  return bytes;
}

std::vector<JsonFrame> ReadJson(const std::string& output) {
  std::vector<JsonFrame> frames;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    if (document.HasParseError() || !document.IsObject()) throw std::runtime_error("not JSON: " + line);
    JsonFrame frame;
    frame.line = line + '\n';
    frame.number = document["frame"].GetUint64();
    frame.source = document["src"].GetString();
    frame.destination = document["dst"].GetString();
    frame.bytes = document["bytes"].GetUint64();
    for (const auto& attribute : document["attributes"].GetArray()) {
      const std::string name = attribute["name"].GetString();
      const auto& value = attribute["value"];
      if (value.IsString()) frame.strings.emplace(name, Latin1(value.GetString()));
      else if (value.IsUint64()) frame.unsignedValues.emplace(name, value.GetUint64());
      else if (value.IsInt64()) frame.signedValues.emplace(name, value.GetInt64());
      else frame.strings.emplace(name, "");
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

ProcessResult RunAnalyzer(std::vector<std::string> arguments) {
  ProcessResult result = RunProgram(Analyzer(), arguments);
  EXPECT_EQ(result.exitStatus, 0) << testing::PrintToString(arguments) << ": " << result.err;
  return result;
}

struct FilterCase {
  std::string expression;
  std::function<bool(const JsonFrame&)> selects;
};

constexpr std::uint64_t kImsi = 1019876543210;

std::vector<FilterCase> SampleCases() {
  return {
      {"imsi == 001019876543210",
       [](const JsonFrame& frame) {
         for (auto [at, end] = frame.signedValues.equal_range("ATTR_ID_CDMA_IMSI"); at != end; ++at) {
           if (at->second == static_cast<std::int64_t>(kImsi)) return true;
         }
         return frame.AnyUnsigned("ATTR_ID_CDMA_IMSI", [](std::uint64_t value) { return value == kImsi; });
       }},
      {"code != 0",
       [](const JsonFrame& frame) {
         const auto codes = frame.Unsigned("ATTR_ID_A11_REG_REPLY_CODE");
         const auto more = frame.Unsigned("ATTR_ID_MIP_REG_REPLY_CODE");
         std::vector<std::uint64_t> all = codes;
         all.insert(all.end(), more.begin(), more.end());
         return !all.empty() && std::find(all.begin(), all.end(), 0) == all.end();
       }},
      {"home == 192.0.2.0/24 or coa == 192.0.2.10",
       [](const JsonFrame& frame) {
         return frame.AnyUnsigned("ATTR_ID_MIP_HOME_ADDRESS", [](std::uint64_t value) { return value >> 8 == 0xC00002; }) ||
                frame.AnyUnsigned("ATTR_ID_MIP_CARE_OF_ADDRESS", [](std::uint64_t value) { return value == 0xC000020A; });
       }},
      {"nai matches \"^mn[0-9]+@\"",
       [](const JsonFrame& frame) {
         for (auto [at, end] = frame.strings.equal_range("ATTR_ID_MIP_MOBILE_NODE_NAI"); at != end; ++at) {
           if (std::regex_search(at->second, std::regex("^mn[0-9]+@"))) return true;
         }
         return false;
       }},
      {"ext == 32 && !(ext == 39)",
       [](const JsonFrame& frame) {
         const auto types = frame.Unsigned("ATTR_ID_MIP_EXTENSION");
         return std::count(types.begin(), types.end(), 32) != 0 && std::count(types.begin(), types.end(), 39) == 0;
       }},
      {"proto == mip and type in {1 20}",
       [](const JsonFrame& frame) {
         return frame.AnyUnsigned("ATTR_ID_MIP_MESSAGE_TYPE", [](std::uint64_t value) { return value == 1 || value == 20; });
       }},
      {"src == 192.0.2.0/24 || dst == 2001:db8::/32",
       [](const JsonFrame& frame) {
         return frame.source.starts_with("192.0.2.") || frame.destination.starts_with("2001:db8:");
       }},
      {"frame <= 3 or lifetime == 0 or bytes > 150",
       [](const JsonFrame& frame) {
         const auto zero = [](std::uint64_t value) { return value == 0; };
         return frame.number <= 3 || frame.AnyUnsigned("ATTR_ID_A11_SESSION_LIFETIME", zero) ||
                frame.AnyUnsigned("ATTR_ID_MIP_SESSION_LIFETIME", zero) || frame.bytes > 150;
       }},
      {"bsid", [](const JsonFrame& frame) { return frame.Has("ATTR_ID_CDMA_BSID"); }},
      {"not type", [](const JsonFrame& frame) {
         return !frame.Has("ATTR_ID_A11_MESSAGE_TYPE") && !frame.Has("ATTR_ID_MIP_MESSAGE_TYPE");
       }},
  };
}

// What -Y `expression` must write: the selected frames' lines of the full run.
std::string Expected(const std::vector<JsonFrame>& frames, const FilterCase& test, std::size_t most = SIZE_MAX) {
  std::string out;
  std::size_t shown = 0;
  for (const JsonFrame& frame : frames) {
    if (shown < most && test.selects(frame)) {
      out += frame.line;
      ++shown;
    }
  }
  return out;
}

void CheckCapture(const std::string& capture, const std::vector<FilterCase>& cases) {
  const std::vector<JsonFrame> frames = ReadJson(RunAnalyzer({"--json", capture}).out);
  ASSERT_FALSE(frames.empty()) << capture;
  for (const FilterCase& test : cases) {
    const std::string expected = Expected(frames, test);
    for (const char* jobs : {"1", "4"}) {
      EXPECT_EQ(RunAnalyzer({"--json", "-j", jobs, "-Y", test.expression, capture}).out, expected)
          << capture << " -j " << jobs << " -Y " << test.expression;
      EXPECT_EQ(RunAnalyzer({"--json", "-j", jobs, "-c", "2", "-Y", test.expression, capture}).out, Expected(frames, test, 2))
          << capture << " -c 2 -j " << jobs << " -Y " << test.expression;
    }
  }
}

TEST(DisplayFilterRunTest, SamplesShowWhatTheirJsonSaysTheFilterSelects) {
  for (const std::string sample : {"a11-session.pcap", "a11-session-ipv6.pcapng", "mip-session.pcapng",
                                   "mip-session-ipv6.pcap"}) {
    CheckCapture(SourcePath("samples/" + sample), SampleCases());
  }
}

TEST(DisplayFilterRunTest, ARandomCaptureShowsWhatItsJsonSaysTheFilterSelects) {
  const std::string capture = ScratchDirectory() + "/random-filter.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--random", "17", "3000", capture}).exitStatus, 0);
  // Values that occur: the first of each in the capture.
  const std::vector<JsonFrame> frames = ReadJson(RunAnalyzer({"--json", capture}).out);
  const auto first = [&frames](const char* name) {
    for (const JsonFrame& frame : frames) {
      if (!frame.Unsigned(name).empty()) return frame.Unsigned(name).front();
    }
    ADD_FAILURE() << "no " << name;
    return std::uint64_t{0};
  };
  const std::uint64_t imsi = first("ATTR_ID_CDMA_IMSI");
  const std::uint64_t network = first("ATTR_ID_MIP_HOME_ADDRESS") >> 24;
  std::string nai;
  for (const JsonFrame& frame : frames) {
    const auto found = frame.strings.find("ATTR_ID_MIP_MOBILE_NODE_NAI");
    if (nai.empty() && found != frame.strings.end() && found->second.size() >= 3) nai = found->second.substr(0, 3);
  }
  ASSERT_FALSE(nai.empty());
  // The NAI's bytes written as escapes, whatever they are.
  std::string escaped;
  for (const char byte : nai) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
    escaped += escape;
  }
  char imsiDigits[24];
  std::snprintf(imsiDigits, sizeof imsiDigits, "%015llu", static_cast<unsigned long long>(imsi));

  std::vector<FilterCase> cases = SampleCases();
  cases.push_back({std::string("imsi == ") + imsiDigits, [imsi](const JsonFrame& frame) {
                     return frame.AnyUnsigned("ATTR_ID_CDMA_IMSI", [imsi](std::uint64_t value) { return value == imsi; });
                   }});
  cases.push_back({"home == " + std::to_string(network) + ".0.0.0/8", [network](const JsonFrame& frame) {
                     return frame.AnyUnsigned("ATTR_ID_MIP_HOME_ADDRESS",
                                              [network](std::uint64_t value) { return value >> 24 == network; });
                   }});
  cases.push_back({"nai contains \"" + escaped + "\"", [nai](const JsonFrame& frame) {
                     for (auto [at, end] = frame.strings.equal_range("ATTR_ID_MIP_MOBILE_NODE_NAI"); at != end; ++at) {
                       if (at->second.find(nai) != std::string::npos) return true;
                     }
                     return false;
                   }});
  CheckCapture(capture, cases);
}

// The frames decoded split into those hidden and those shown, in words
// that no other count of the report uses; the skipped are the frames not
// decoded. Whole, on one thread and on four.
TEST(DisplayFilterRunTest, StatisticsSayHowManyFramesWereDecodedAndHowManyShown) {
  const std::string expected =
      "Statistics\n"
      "          12  frames read\n"
      "          12  frames decoded\n"
      "          11  not shown: hidden by the display filter\n"
      "           1  shown: selected by the display filter (the message tables below count these)\n"
      "           0  decoded on a truncated payload\n"
      "\n"
      "Decoded frames by protocol and message type\n"
      "           1  3GPP2 A11  3    Registration Reply\n"
      "\n"
      "Registration Reply codes\n"
      "           1  3GPP2 A11  136  Registration Denied - unknown PDSN address\n"
      "\n"
      "Registration Acknowledge statuses\n"
      "              none\n"
      "\n"
      "Extension types\n"
      "           1  32   Mobile-Home Authentication\n"
      "           1  39   Session Specific\n"
      "\n"
      "Frames skipped\n"
      "           0  not UDP\n"
      "           0  UDP on ports the plug-in does not bind\n"
      "           0  IP fragments not completing a datagram\n"
      "           0  cut short before the UDP payload\n"
      "           0  malformed IP headers\n"
      "           0  nested in more than 8 tunnels\n"
      "           0  not matching the filter\n";
  for (const char* jobs : {"1", "4"}) {
    const ProcessResult result =
        RunAnalyzer({"-q", "--stats", "-j", jobs, "-Y", "code == 136", SourcePath("samples/a11-session.pcap")});
    EXPECT_EQ(result.out, expected) << jobs;
  }
  // Without -Y, no such line.
  const ProcessResult plain = RunAnalyzer({"--no-text", "--stats", SourcePath("samples/a11-session.pcap")});
  EXPECT_NE(plain.out.find("          12  frames decoded\n           0  decoded on a truncated payload\n"),
            std::string::npos);
  EXPECT_EQ(plain.out.find("shown"), std::string::npos);
  EXPECT_EQ(plain.out.find("display filter"), std::string::npos);
}

// A refused expression stops the run before the plug-in is loaded or the
// capture is opened: neither exists here.
TEST(DisplayFilterRunTest, ARefusedExpressionStopsTheRunBeforeAnythingIsRead) {
  const ProcessResult result = RunProgram(
      Analyzer(), {"--plugin", "/nonexistent/plugin.so", "-Y", "nai > \"a\"", "/nonexistent/capture.pcap"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "qvo-analyze: -Y nai > \"a\"\n"
            "                    ^ expected ==, !=, in, contains or matches: > does not apply to nai, a field of type "
            "text\n");
}

TEST(DisplayFilterRunTest, FieldsListNamesEveryFieldOnce) {
  const ProcessResult result = RunAnalyzer({"--fields-list"});
  EXPECT_TRUE(result.out.starts_with("frame  ")) << result.out;
  for (const char* line : {"proto  ", "imsi  ", "ATTR_ID_CDMA_IMSI  "}) {
    EXPECT_NE(result.out.find(std::string("\n") + line), std::string::npos) << line;
  }
  EXPECT_NE(result.out.find("ATTR_ID_CDMA_IMSI                IMSI            = imsi\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace e2e
