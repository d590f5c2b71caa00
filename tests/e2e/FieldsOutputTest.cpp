// -T fields: the values of the fields asked for, one line a frame, in the
// forms -E chooses; checked whole on a sample and against the JSON output
// of a random capture.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cinttypes>
#include <sstream>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

// Runs the analyzer as a child process with -T fields and compares its exit status, stdout and
// stderr with what each test expects. Fields puts the output form in front of a test's own
// arguments; the refusals call RunProgram directly, since some of them leave -T out or give it
// another value. Most expectations are literal text, but the random capture is decoded twice, as
// JSON and as CSV, and each expected row is rebuilt from the JSON. ReadCsv and Dotted serve that
// comparison alone.
ProcessResult Fields(std::vector<std::string> arguments) {
  // The vector is a copy, so the caller's arguments stay as they were and can be used for a second
  // run.
  arguments.insert(arguments.begin(), {"-T", "fields"});
  return RunProgram(Analyzer(), arguments);
}

TEST(FieldsOutputTest, ASampleInTabSeparatedFieldsWithAHeader) {
  // A field the frame lacks still keeps its place: frame 1 has no code, which leaves two tabs in a
  // row, and frame 2 has no bsid, so its line ends in a tab. The id of frame 3 has the fraction
  // 0x07ae147a, which over 2^32 is just below 0.03; it is shown as .030000, so the display rounds
  // where cutting off would give .029999.
  const ProcessResult result =
      Fields({"-e", "frame", "-e", "time", "-e", "src", "-e", "proto", "-e", "type", "-e", "code", "-e", "imsi", "-e",
              "ha", "-e", "id", "-e", "ext", "-e", "bsid", "-E", "header=y", "-c", "3",
              SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "frame\ttime\tsrc\tproto\ttype\tcode\timsi\tha\tid\text\tbsid\n"
            "1\t2023-11-14T22:13:20.000000Z\t192.0.2.10\ta11\t1\t\t001019876543210\t198.51.100.1\t"
            "0xe8fe6f8000000000 (2023-11-14T22:13:20.000000Z)\t39,38,32\t0FA100212B52\n"
            "2\t2023-11-14T22:13:20.012000Z\t198.51.100.1\ta11\t3\t136\t001019876543210\t198.51.100.2\t"
            "0xe8fe6f8000000000 (2023-11-14T22:13:20.000000Z)\t39,32\t\n"
            "3\t2023-11-14T22:13:20.030000Z\t192.0.2.10\ta11\t1\t\t001019876543210\t198.51.100.2\t"
            "0xe8fe6f8007ae147a (2023-11-14T22:13:20.030000Z)\t39,38,32\t0FA100212B52\n");
}

// One set of -E options and the whole output it must give. An empty set stands for the defaults:
// tabs between fields, every occurrence joined by commas, no quotes and no header.
struct FormCase {
  std::vector<std::string> options;
  std::string expected;  // frames 1 and 2 of the Mobile IP sample, fields frame, ext, nai
};

TEST(FieldsOutputTest, EveryOptionOfE) {
  // The ext field carries most of the cases because it occurs several times a frame: four times in
  // frame 1 and five in frame 2. The first occurrence is 131 in both, while the last is 36 in one
  // and 34 in the other. Quotes appear unasked only where the separator is also in the value, so a
  // comma separator with the aggregator ; needs none.
  const std::vector<FormCase> cases = {
      {{}, "1\t131,32,132,36\tmn1@example.com\n2\t131,32,132,36,34\tmn1@example.com\n"},
      {{"occurrence=f"}, "1\t131\tmn1@example.com\n2\t131\tmn1@example.com\n"},
      {{"occurrence=l"}, "1\t36\tmn1@example.com\n2\t34\tmn1@example.com\n"},
      {{"aggregator=/s"}, "1\t131 32 132 36\tmn1@example.com\n2\t131 32 132 36 34\tmn1@example.com\n"},
      {{"aggregator=;", "separator=comma"}, "1,131;32;132;36,mn1@example.com\n2,131;32;132;36;34,mn1@example.com\n"},
      // RFC 4180: a value holding the separator is quoted.
      {{"separator=,"}, "1,\"131,32,132,36\",mn1@example.com\n2,\"131,32,132,36,34\",mn1@example.com\n"},
      {{"separator=/s", "aggregator=|"}, "1 131|32|132|36 mn1@example.com\n2 131|32|132|36|34 mn1@example.com\n"},
      {{"quote=d", "header=y"},
       "\"frame\"\t\"ext\"\t\"nai\"\n\"1\"\t\"131,32,132,36\"\t\"mn1@example.com\"\n"
       "\"2\"\t\"131,32,132,36,34\"\t\"mn1@example.com\"\n"},
      {{"quote=s", "occurrence=f"}, "'1'\t'131'\t'mn1@example.com'\n'2'\t'131'\t'mn1@example.com'\n"},
  };
  for (const FormCase& form : cases) {
    std::vector<std::string> arguments = {"-e", "frame", "-e", "ext", "-e", "nai", "-c", "2"};
    // Each option gets an -E of its own, in the order listed, so a case can combine several.
    for (const std::string& option : form.options) arguments.insert(arguments.end(), {"-E", option});
    arguments.push_back(SourcePath("samples/mip-session.pcapng"));
    const ProcessResult result = Fields(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, form.expected) << testing::PrintToString(form.options);
  }
}

// Wire bytes are escaped as in the text output, and quotes inside a quoted
// value doubled, so that no control byte reaches the terminal and every
// line splits back into its fields.
TEST(FieldsOutputTest, WireBytesAreEscapedAndQuotesDoubled) {
  // The NAI holds no comma, so it is the quotes in it that make the analyzer quote the value. A
  // backslash from the wire is doubled as well: the four characters \x41 come out as \\x41 and
  // cannot be taken for an escaped byte.
  const ProcessResult result =
      Fields({"-e", "frame", "-e", "nai", "-E", "separator=comma", "-c", "1", GeneratedCapture("escapes")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "1,\"mn\\x1b[2J\\x07\\\\x41\"\"q\"\"\\x0d\\xe9\\x9b\\xff@example.com\"\n");
  const ProcessResult hostile = Fields({"-e", "nai", "-e", "challenge", "-e", "imsi", GeneratedCapture("hostile")});
  ASSERT_EQ(hostile.exitStatus, 0) << hostile.err;
  EXPECT_FALSE(HasTerminalControlBytes(hostile.out));
}

// Splits RFC 4180 lines: fields in double quotes may hold the separator
// and doubled quotes.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Starts with one row of one empty cell, so that rows.back().back() exists from the first
  // character on.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char character = text[at];
    if (quoted) {
      // A quote followed by another stands for one quote in the value, and the second is skipped
      // here so that it does not close the field: "a""b" reads as a"b. The bound keeps a quote at
      // the very end of the text from looking past it.
      if (character == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        rows.back().back() += '"';
        ++at;
      } else if (character == '"') {
        quoted = false;
      } else {
        rows.back().back() += character;
      }
    } else if (character == '"') {
      quoted = true;
    } else if (character == ',') {
      // The new cell starts empty, so a line ending in a comma still gets its last field: 1, reads
      // as 1 and an empty cell.
      rows.back().emplace_back();
    } else if (character == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += character;
    }
  }
  // The newline after the last line has already opened another row, which is dropped here. The
  // text must therefore end in a newline, or its last line would be lost; an empty text gives no
  // rows.
  rows.pop_back();
  return rows;
}

// Writes an IPv4 address held as a number, highest byte first: 3221225985, or 0xC0000201, gives
// 192.0.2.1. The first part is not masked, so the value must fit in 32 bits.
std::string Dotted(std::uint64_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Every field of every frame as the JSON output has it, in its display form.
TEST(FieldsOutputTest, ARandomCaptureInCsvMatchesItsJson) {
  const std::string capture = ScratchDirectory() + "/random-fields.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--random", "23", "2000", capture}).exitStatus, 0);
  const ProcessResult json = RunProgram(Analyzer(), {"--json", "--no-text", capture});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  // The order of the -e fields fixes the columns: the header row and the indexes 0 to 6 of the
  // expected cells below must follow any change to it.
  const std::vector<std::string> arguments = {"-e", "frame", "-e", "dport", "-e", "imsi", "-e", "home", "-e", "ext",
                                              "-e", "lifetime", "-e", "ATTR_ID_A11_SECTOR", "-E", "separator=comma",
                                              "-E", "header=y", capture};
  const ProcessResult fields = Fields(arguments);
  ASSERT_EQ(fields.exitStatus, 0) << fields.err;
  std::vector<std::string> parallelArguments = arguments;
  parallelArguments.insert(parallelArguments.begin(), {"-j", "4"});
  // Four threads must write the same bytes as the default run. The plain comparison keeps a
  // failure from printing both outputs whole.
  EXPECT_TRUE(Fields(parallelArguments).out == fields.out);

  const auto rows = ReadCsv(fields.out);
  std::istringstream lines(json.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "dport", "imsi", "home", "ext", "lifetime", "ATTR_ID_A11_SECTOR"}));
  // Row 0 is the header, so the first JSON line belongs to row 1.
  std::size_t row = 1;
  for (std::string line; std::getline(lines, line); ++row) {
    // Stops the test before rows[row] would be read past its end, should the CSV have fewer lines
    // than the JSON.
    ASSERT_LT(row, rows.size());
    rapidjson::Document frame;
    frame.Parse(line.c_str());
    ASSERT_FALSE(frame.HasParseError()) << line;
    std::vector<std::string> expected(7);
    expected[0] = std::to_string(frame["frame"].GetUint64());
    expected[1] = std::to_string(frame["dport"].GetUint64());
    // Joins repeated values with a comma, the default aggregator: 131 and then 32 give 131,32. A
    // cell to which nothing is appended stays empty, as the field does in a frame without the
    // attribute.
    const auto append = [](std::string& cell, const std::string& value) {
      if (!cell.empty()) cell += ',';
      cell += value;
    };
    for (const auto& attribute : frame["attributes"].GetArray()) {
      const std::string name = attribute["name"].GetString();
      const auto& value = attribute["value"];
      if (name == "ATTR_ID_CDMA_IMSI") {
        char digits[32];
        // JSON holds the IMSI as a number, which loses its leading zeros; padding to 15 digits
        // turns 1019876543210 back into 001019876543210. The buffer has room for the longest
        // 64-bit value, 20 characters with its sign.
        std::snprintf(digits, sizeof digits, "%015" PRId64, value.GetInt64());
        append(expected[2], digits);
      } else if (name == "ATTR_ID_MIP_HOME_ADDRESS") {
        append(expected[3], Dotted(value.GetUint64()));
      } else if (name == "ATTR_ID_MIP_EXTENSION") {
        // Occurrences are appended in the order of the JSON array, so the comparison also checks
        // that the field lists them in that order.
        append(expected[4], std::to_string(value.GetUint64()));
      } else if (name == "ATTR_ID_A11_SESSION_LIFETIME" || name == "ATTR_ID_MIP_SESSION_LIFETIME") {
        // One field covers the lifetime of both protocols, so either attribute fills the same
        // column.
        append(expected[5], std::to_string(value.GetUint64()));
      } else if (name == "ATTR_ID_A11_SECTOR") {
        append(expected[6], std::to_string(value.GetInt64()));
      }
    }
    EXPECT_EQ(rows[row], expected) << line;
  }
  // The loop leaves row one past the last line compared, so equality means that the CSV has no
  // rows beyond the header and one for each JSON line.
  EXPECT_EQ(row, rows.size());
}

// The counts, the session table and its ladders go to stderr, so that
// stdout holds the fields' lines alone.
TEST(FieldsOutputTest, WorksWithTheDisplayFilterAndTheSummariesOnStderr) {
  // The 3 frames shown and the 11 counted as hidden account for all 14 that the summary concerns.
  const ProcessResult result = Fields({"-e", "frame", "-e", "code", "-Y", "code != 0", "--stats", "--sessions",
                                       "--ladder", SourcePath("samples/mip-session.pcapng")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "3\t133\n4\t133\n10\t69\n");
  EXPECT_NE(result.err.find("          11  not shown: hidden by the display filter\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\nSessions"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Ladders"), std::string::npos) << result.err;
}

// Times in the capture's own precision, as the frame headers and JSON show
// them; the filter compares them to the nanosecond.
TEST(FieldsOutputTest, TimesKeepTheCapturesPrecision) {
  // The lower bound is exclusive and the upper inclusive, so frame 3, at exactly .010, is kept
  // only if <= compares equal times as equal. The two bounds also differ in spelling: a T or a
  // space before the time, and three or nine digits of fraction.
  const ProcessResult nanoseconds = Fields({"-e", "frame", "-e", "time", "-Y",
                                            "time > \"2023-11-14T22:13:20.003\" && time <= \"2023-11-14 22:13:20.010000000\"",
                                            SourcePath("samples/mip-session.pcapng")});
  ASSERT_EQ(nanoseconds.exitStatus, 0) << nanoseconds.err;
  EXPECT_EQ(nanoseconds.out, "3\t2023-11-14T22:13:20.010000000Z\n");
  // A bare number is taken as seconds since 1970: 1700000000 is 22:13:20 on 14 November 2023. It
  // selects the first frame alone, as the next comes 12 milliseconds later.
  const ProcessResult microseconds =
      Fields({"-e", "time", "-Y", "time == 1700000000", SourcePath("samples/a11-session.pcap")});
  EXPECT_EQ(microseconds.out, "2023-11-14T22:13:20.000000Z\n");
}

// A refusal is exit status 2, one exact message on stderr and nothing on stdout, so a bad option
// is reported before any frame is written.
TEST(FieldsOutputTest, RefusedFieldsAndOptions) {
  const std::string sample = SourcePath("samples/a11-session.pcap");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-T", "fields", "-e", "imsj", sample},
       "qvo-analyze: -e imsj: not a field (see --fields-list); did you mean imsi?\n"},
      {{"-T", "fields", "-e", "imsi", "-E", "quote=x", sample},
       "qvo-analyze: -E quote=x: expected quote=d|double|s|single|n|none\n"},
      {{"-T", "fields", "-e", "imsi", "-E", "header=Y", sample},
       "qvo-analyze: -E header=Y: expected header=y|yes|n|no\n"},
      {{"-T", "fields", "-e", "imsi", "-E", "occurrence", sample},
       "qvo-analyze: -E occurrence: expected occurrence=f|first|l|last|a|all\n"},
      // tshark would take the first character of a longer one.
      {{"-T", "fields", "-e", "imsi", "-E", "separator=ab", sample},
       "qvo-analyze: -E separator=ab: expected separator=/t|/s|tab|space|comma|semicolon|pipe|CHARACTER\n"},
      // A backslash escaped once, as in every message.
      {{"-T", "fields", "-e", "imsi", "-E", "aggregator=\\", sample},
       "qvo-analyze: -E aggregator=\\\\: expected aggregator=/t|/s|tab|space|comma|semicolon|pipe|CHARACTER\n"},
      {{"-T", "fields", "-e", "imsi", "-E", "bom=y", sample},
       "qvo-analyze: -E bom=y: not an option of -T fields (header, separator, quote, occurrence, aggregator)\n"},
      {{"-T", "fields", sample}, "qvo-analyze: -T fields: no field given (-e FIELD)\n"},
      {{"-e", "imsi", sample}, "qvo-analyze: -e needs -T fields\n"},
      {{"-T", "fields", "-e", "imsi", "--json", sample},
       "qvo-analyze: -T fields and --json cannot be used together\n"},
      {{"-T", "pdml", sample}, "qvo-analyze: -T pdml: expected fields, json or text\n"},
  };
  // Only EXPECT is used in the loop, so one wrong message does not hide the cases after it.
  for (const auto& [arguments, message] : cases) {
    const ProcessResult result = RunProgram(Analyzer(), arguments);
    EXPECT_EQ(result.exitStatus, 2) << testing::PrintToString(arguments);
    EXPECT_EQ(result.err, message) << testing::PrintToString(arguments);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace e2e
