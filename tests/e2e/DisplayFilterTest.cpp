// The display filter in process: expressions run on one frame built by
// hand, and the messages of expressions it refuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/filter/DisplayFilter.h"
#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/SharedMain.h"

namespace e2e {
namespace {

using qvanalyze::DisplayFilter;
using qvanalyze::FieldCatalogue;
using qvanalyze::FilterError;

// Identifiers are looked up by name at run time, so the tests hold no numbers that a change of the
// schema would make stale.
std::int32_t Id(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

// An A11 Registration Reply as a decoder might report it, extensions and
// all, sent from 192.0.2.10:699 to [2001:db8::1]:699.
class ReplyFrame {
 public:
  // The expected results in ExpressionsOnAFrame follow from the values set here; a change to one
  // of them means going through that table again.
  ReplyFrame() {
    sink_.AddUInt8(Id("ATTR_ID_A11_MESSAGE_TYPE"), 3, 0, 0, 0);
    sink_.AddUInt8(Id("ATTR_ID_A11_REG_REPLY_CODE"), 136, 0, 0, 0);
    sink_.AddUInt16(Id("ATTR_ID_A11_SESSION_LIFETIME"), 1800, 0, 0, 0);
    sink_.AddUInt32(Id("ATTR_ID_MIP_HOME_ADDRESS"), 0xC000020A, 0, 0, 0);
    sink_.AddUInt32(Id("ATTR_ID_MIP_HOME_AGENT"), 0xC6336401, 0, 0, 0);
    // The top bit is set, so comparing it as a signed number would make it negative and fail the
    // case id > 0x8000000000000000.
    sink_.AddUInt64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0xE8FE6F8000000001, 0, 0, 0);
    // The first of two extension types; 32 follows below. Having two shows that a comparison holds
    // if any occurrence satisfies it: ext <= 32 and ext >= 39 is true, with a different occurrence
    // meeting each half.
    sink_.AddUInt8(Id("ATTR_ID_MIP_EXTENSION"), 39, 0, 0, 0);
    sink_.AddInt64(Id("ATTR_ID_CDMA_IMSI"), 1019876543210, 0, 0, 0);
    sink_.AddInt64(Id("ATTR_ID_CDMA_BSID"), 0x0FA100212B52, 0, 0, 0);
    // Negative on purpose: read as unsigned, -5 would be a large number and sector < 0 would fail.
    sink_.AddInt8(Id("ATTR_ID_A11_SECTOR"), -5, 0, 0, 0);
    sink_.AddUInt8(Id("ATTR_ID_MIP_EXTENSION"), 32, 0, 0, 0);
    sink_.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "mn1@example.com", 0, 0, 0);
    // Present but without a value: the bare name challenge selects the frame, and so does
    // comparing it with an empty string.
    sink_.AddEmpty(Id("ATTR_ID_MIP_MN_FA_CHALLENGE"), 0, 0, 0);
    // Done after the last Add call, so that the list handed over is complete.
    decoded_.attributes = sink_.Attributes();
    decoded_.sink = &sink_;
    datagram_.source.bytes = {192, 0, 2, 10};
    datagram_.destination.version = 6;
    // Writes the 16 bytes of an IPv6 address, so source and destination are of different families.
    // A comparison of src with an IPv6 address must then be false, not an error.
    inet_pton(AF_INET6, "2001:db8::1", datagram_.destination.bytes.data());
    datagram_.sourcePort = 699;
    datagram_.destinationPort = 699;
    // The contents do not matter, but the size does: bytes == 65 counts this payload.
    datagram_.payload = std::span(payload_);
    report_.frameNumber = 2;
    report_.seconds = 1700000000;
    // With the default number of fraction digits this is 12 milliseconds: the cases expect
    // 1700000000.012, which is 2023-11-14T22:13:20.012Z.
    report_.fraction = 12000;
    // The report points into this same object. A copy would still point at the members of the
    // first one, so a frame is built where it is used and handed out by reference.
    report_.datagram = &datagram_;
    report_.decoded = &decoded_;
  }

  // Valid for as long as the ReplyFrame lives, and it shows later changes made by SetTime.
  const qvanalyze::DecodedFrame& Report() const { return report_; }
  // The fraction counts units of ten to the minus fractionDigits seconds: 999 with 3 digits is
  // .999. Everything else in the frame stays as the constructor set it.
  void SetTime(std::int64_t seconds, std::int64_t fraction, int fractionDigits) {
    report_.seconds = seconds;
    report_.fraction = fraction;
    report_.fractionDigits = fractionDigits;
  }

 private:
  qvanalyze::RecordingSink sink_;
  qvanalyze::DecodedPayload decoded_;
  std::array<std::uint8_t, 65> payload_{};
  qvanalyze::Datagram datagram_;
  qvanalyze::DecodedFrame report_;
};

// Builds everything anew for each expression, so no case can affect the next. The order of the
// declarations keeps the catalogue alive as long as the filter, and the filter as long as the
// evaluator. A refused expression throws FilterError, which fails the calling test.
bool Selects(const std::string& expression) {
  const FieldCatalogue catalogue;
  const DisplayFilter filter(expression, catalogue);
  qvanalyze::FilterEvaluator evaluator(filter);
  const ReplyFrame frame;
  return evaluator.Selects(frame.Report());
}

struct Case {
  const char* expression;
  bool selects;
};

TEST(DisplayFilterTest, ExpressionsOnAFrame) {
  const Case cases[] = {
      // Integers, any occurrence, and != as "occurs, and no occurrence equals".
      {"type == 3", true},
      {"type == 1", false},
      {"type in {1 3}", true},
      {"type in {1, 20, 21}", false},
      {"code != 0", true},
      {"code != 136", false},
      {"status != 0", false},
      {"ext == 32", true},
      {"ext != 39", false},
      {"!(ext == 40)", true},
      {"ext > 38", true},
      {"ext < 32", false},
      {"ext <= 32 and ext >= 39", true},
      {"lifetime == 0x708", true},
      {"sector == -5", true},
      {"sector < 0", true},
      {"code eq 136 and type ne 1", true},
      {"ATTR_ID_A11_REG_REPLY_CODE == 136", true},
      {"ATTR_ID_MIP_REG_REPLY_CODE", false},
      // IMSIs with their leading zeros, as a number, as text.
      {"imsi == 001019876543210", true},
      {"imsi == 1019876543210", true},
      {"imsi == \"001019876543210\"", true},
      {"imsi == 001019876543211", false},
      {"imsi contains \"0010198\"", true},
      {"imsi matches \"^00101[0-9]{10}$\"", true},
      // IPv4 attributes: addresses, prefixes, numbers.
      {"home == 192.0.2.10", true},
      {"home == 192.0.2.0/24", true},
      {"home == 10.0.0.0/8", false},
      {"home != 192.0.2.0/24", false},
      {"home in {10.0.0.0/8 192.0.2.10/32}", true},
      {"home == 0.0.0.0/0", true},
      {"home > 192.0.2.9", true},
      {"ha == 3325256705", true},
      // Identification and BSID.
      {"id == 0xe8fe6f8000000001", true},
      {"id == 16788979056430284801", true},
      {"id > 0x8000000000000000", true},
      {"bsid == 0FA100212B52", true},
      {"bsid == 0x0fa100212b52", true},
      {"bsid == 17184166325074", true},
      {"bsid contains \"212B\"", true},
      // Text, an empty value, an absent field.
      {"nai == \"mn1@example.com\"", true},
      {"nai contains \"@example\"", true},
      {"nai matches \"^mn[0-9]+@\"", true},
      {"nai matches \"^MN\"", false},
      {"nai matches \"(?i)^MN\"", true},
      {"nai == \"mn1@example.co\"", false},
      {"nai == \"mn\\x31@example.com\"", true},
      {"challenge", true},
      {"challenge == \"\"", true},
      {"psi", false},
      // The frame's own fields.
      {"proto == a11", true},
      {"proto == \"mip\"", false},
      {"proto", true},
      {"src == 192.0.2.10", true},
      {"src == 192.0.2.8/30", true},
      {"src == 192.0.2.0/29", false},
      {"dst == 2001:db8::/32", true},
      {"dst == 2001:db9::/32", false},
      {"src == 2001:db8::1", false},
      {"sport == 699 && dport == 699", true},
      {"bytes == 65", true},
      {"truncated", false},
      {"!truncated", true},
      {"truncated == 0", true},
      {"frame == 2", true},
      {"time == \"2023-11-14T22:13:20.012Z\"", true},
      {"time == \"2023-11-14 22:13:20.012\"", true},
      {"time >= 1700000000", true},
      {"time < \"2023-11-14T22:13:20Z\"", false},
      {"time == 1700000000.012", true},
      {"time > 1700000000.0119999", true},
      {"time >= 1700000000.0120001", false},
      // tshark's names, in the messages of their protocol only.
      {"a11.code == 136 && a11.life == 1800", true},
      {"mip.code || mip.type || mip.ident || mip.ext.type || mip", false},
      {"a11.homeaddr == 192.0.2.10 && a11.ext.msid == 001019876543210", true},
      {"a11 && frame.number == 2 && frame.time_epoch == 1700000000.012", true},
      {"ip.src == 192.0.2.10 && ipv6.dst == 2001:db8::1", true},
      {"ip.dst || ipv6.src", false},
      // Precedence: not, then and, then or.
      {"type == 1 or type == 3 and code == 0", false},
      {"(type == 1 or type == 3) and code == 136", true},
      {"not type == 1 and code == 136", true},
      {"not (type == 3 || code == 0)", false},
      {"type == 1 || type == 20 || nai", true},
      {"type == 3 && code == 136 && ext == 40", false},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide those after it, and the message names
  // the expression.
  for (const Case& test : cases) EXPECT_EQ(Selects(test.expression), test.selects) << test.expression;
}

// The message is written without the program's lead, so that the caret lines up with the
// expression here in the source.
struct Refusal {
  const char* expression;
  const char* message;  // the two lines after "qvo-analyze: -Y "
};

TEST(DisplayFilterTest, RefusedExpressionsPointAtTheirFault) {
  // The caret marks the first column of the offending token and the tildes the rest: contains has
  // eight letters, hence one caret and seven tildes. At the end of the text the caret stands one
  // past it, as for "code ==", where it is at offset 7. Columns are not bytes: the two Japanese
  // characters take two columns each, which puts the x after them at column 14, and an escaped
  // control byte takes four.
  const Refusal refusals[] = {
      {"imsj == 5",
       "imsj == 5\n"
       "^~~~ expected a field: imsj is not one (see --fields-list); did you mean imsi?\n"},
      {"Lifetime > 0",
       "Lifetime > 0\n"
       "^~~~~~~~ expected a field: Lifetime is not one (see --fields-list); did you mean lifetime, "
       "ATTR_ID_A11_SESSION_LIFETIME or ATTR_ID_MIP_SESSION_LIFETIME?\n"},
      {"nai < \"x\"",
       "nai < \"x\"\n"
       "    ^ expected ==, !=, in, contains or matches: < does not apply to nai, a field of type text\n"},
      {"src >= 10.0.0.1",
       "src >= 10.0.0.1\n"
       "    ^~ expected ==, != or in: >= does not apply to src, a field of type IP address\n"},
      {"code contains \"1\"",
       "code contains \"1\"\n"
       "     ^~~~~~~~ expected ==, !=, <, <=, >, >= or in: contains does not apply to code, a field of type integer\n"},
      {"imsi === 5",
       "imsi === 5\n"
       "       ^ expected an IMSI (its digits, leading zeros allowed) for imsi\n"},
      {"(code == 1",
       "(code == 1\n"
       "          ^ expected ) to close the ( at column 1\n"},
      {"home == 300.1.1.1",
       "home == 300.1.1.1\n"
       "        ^~~~~~~~~ expected an IPv4 address, a prefix such as 192.0.2.0/24, or a number for home\n"},
      {"home < 192.0.2.0/24",
       "home < 192.0.2.0/24\n"
       "       ^~~~~~~~~~~~ expected an IPv4 address, a prefix such as 192.0.2.0/24, or a number for home\n"},
      {"code ==",
       "code ==\n"
       "       ^ expected a number (decimal, or hexadecimal after 0x) for code\n"},
      {"code == 256 or",
       "code == 256 or\n"
       "              ^ expected a field, not or (\n"},
      {"", "\n^ expected a field: the expression is empty\n"},
      {"code 5",
       "code 5\n"
       "     ^ expected an operator after code: ==, !=, <, <=, >, >= or in\n"},
      {"nai == mn1",
       "nai == mn1\n"
       "       ^~~ expected a quoted string for nai\n"},
      {"nai matches \"((\"",
       "nai matches \"((\"\n"
       "            ^~~~ expected a regular expression: missing closing parenthesis at offset 2 of the pattern\n"},
      {"code == 1)",
       "code == 1)\n"
       "         ^ expected and, or or the end: this ) closes nothing\n"},
      {"proto == gtp",
       "proto == gtp\n"
       "         ^~~ expected a11 or mip for proto\n"},
      {"code in {}",
       "code in {}\n"
       "         ^ expected a number (decimal, or hexadecimal after 0x) for code\n"},
      {"code in {1 2",
       "code in {1 2\n"
       "            ^ expected } to close the set\n"},
      {"id == 18446744073709551616",
       "id == 18446744073709551616\n"
       "      ^~~~~~~~~~~~~~~~~~~~ expected a number (decimal, or hexadecimal after 0x) for id\n"},
      // The expression as typed: a backslash as it is, printable UTF-8 as
      // it is, the caret in the columns a terminal gives its characters.
      {"nai == \"a\\qb\"",
       "nai == \"a\\qb\"\n"
       "         ^~ expected an escape: \\\", \\\\, \\n, \\t, \\r or \\x and two hexadecimal digits\n"},
      {"nai == \"M\u00fcller\" x",
       "nai == \"M\u00fcller\" x\n"
       "                ^ expected and, or or the end of the expression\n"},
      {"nai == \"\u65e5\u672c\" x",
       "nai == \"\u65e5\u672c\" x\n"
       "              ^ expected and, or or the end of the expression\n"},
      {"nai == \"open",
       "nai == \"open\n"
       "       ^ expected the closing quote of this string\n"},
      {"code = 1",
       "code = 1\n"
       "     ^ expected an operator after code: ==, !=, <, <=, >, >= or in\n"},
      // Beyond the 292 years either side of 1970 that nanoseconds in 64 bits hold.
      {"time < \"0001-01-01 00:00:00\"",
       "time < \"0001-01-01 00:00:00\"\n"
       "       ^~~~~~~~~~~~~~~~~~~~~ expected a time such as \"2023-11-14T22:13:20Z\", or seconds since 1970 for time\n"},
      {"code == 1 @",
       "code == 1 @\n"
       "          ^ expected a field, a value, an operator or a parenthesis\n"},
      // A control byte is shown escaped, and the caret stays under its token.
      {"nai == \"\x1b[2J\" x",
       "nai == \"\\x1b[2J\" x\n"
       "                 ^ expected and, or or the end of the expression\n"},
  };
  const FieldCatalogue catalogue;
  for (const Refusal& refusal : refusals) {
    try {
      // Compiling is enough to provoke the refusal; no frame is needed. The line after this is
      // reached only if the expression was accepted.
      const DisplayFilter filter(refusal.expression, catalogue);
      ADD_FAILURE() << "accepted: " << refusal.expression;
    } catch (const FilterError& error) {
      const std::string lead = "qvo-analyze: -Y ";
      std::string expected = lead + refusal.message;
      // The caret line is indented by the lead.
      const std::size_t caretLine = expected.find('\n') + 1;
      // Puts in 16 spaces, the length of the lead. Searching for the first newline finds the end
      // of the expression because no expression in the table contains one; for the empty
      // expression it is the newline right after the lead.
      expected.insert(caretLine, std::string(lead.size(), ' '));
      // Formatted from the text the error itself carries, so this also checks that the error keeps
      // the expression as it was typed.
      EXPECT_EQ(qvanalyze::FormatFilterError(lead, error.Expression(), error), expected) << refusal.expression;
      // The same status with which the whole program ends on a refused expression.
      EXPECT_EQ(error.ExitStatus(), 2);
    }
  }
}

TEST(DisplayFilterTest, AnUnknownFieldSuggestsTheNearestNames) {
  const FieldCatalogue catalogue;
  using Names = std::vector<std::string_view>;
  // Case is ignored, and a name also counts as near when the word is its last part, as in
  // ATTR_ID_CDMA_IMSI.
  EXPECT_EQ(catalogue.ClosestNames("IMSI", 3), (Names{"imsi", "ATTR_ID_CDMA_IMSI"}));
  EXPECT_EQ(catalogue.ClosestNames("lifetme", 3), (Names{"lifetime"}));
  EXPECT_EQ(catalogue.ClosestNames("ATTR_ID_MIP_HOME_ADRESS", 3), (Names{"ATTR_ID_MIP_HOME_ADDRESS"}));
  // With nothing near enough the list is empty and is not filled up with distant names.
  EXPECT_EQ(catalogue.ClosestNames("zzzzzzzz", 3), Names{});
}

// Every attribute of the schema is a field by its name and by an alias of
// the same type.
TEST(DisplayFilterTest, EveryAttributeHasAnAlias) {
  const FieldCatalogue catalogue;
  for (const qvo_shared::SchemaAttribute& attribute : qvo_shared::SchemaAttributes()) {
    const qvanalyze::Field* byName = catalogue.Find(attribute.name);
    // An assertion, because the pointer is followed below.
    ASSERT_NE(byName, nullptr) << attribute.name;
    bool aliased = false;
    for (const qvanalyze::Field& field : catalogue.Fields()) {
      // Leaves out the attributes' own names, which would count as their own alias, and fields
      // such as frame or time that are not read from an attribute.
      if (field.name.starts_with("ATTR_ID_") || field.source != qvanalyze::FieldSource::Attribute) continue;
      // An alias can stand for several attributes: code covers the reply codes of both protocols,
      // so all its identifiers are searched.
      for (const std::int32_t id : field.Identifiers()) {
        if (id == byName->identifiers[0]) {
          aliased = true;
          // A single alias has one set of operators and value forms for all its attributes, so
          // their types must agree. The loop goes on after a match, and further aliases of the
          // attribute are checked too.
          EXPECT_EQ(field.type, byName->type) << field.name;
        }
      }
    }
    EXPECT_TRUE(aliased) << attribute.name;
  }
}

// Every cut of an expression, and every byte of it replaced, either
// compiles or is refused with a caret inside the text (or just after it);
// under AddressSanitizer nothing reads outside it.
TEST(DisplayFilterTest, EveryCutAndEveryByteReplacedCompilesOrPointsInside) {
  // Between them the three hold sets, a regular expression, prefixes of both address families, a
  // time, string escapes, hexadecimal numbers and nested operators, so that cuts and replacements
  // fall inside each kind of token.
  const std::string expressions[] = {
      "imsi == 001019876543210 && !(code in {0, 136}) || nai matches \"^mn[0-9]+@\"",
      "home == 192.0.2.0/24 or dst == 2001:db8::/32 and time >= \"2023-11-14T22:13:20.5Z\"",
      "nai contains \"a\\x41\\\"\" and bsid == 0FA100212B52 and id > 0xe8fe6f8000000000",
  };
  const FieldCatalogue catalogue;
  const ReplyFrame frame;
  // Passes if the expression compiles and runs or is refused with FilterError. Any other exception
  // leaves the lambda and fails the test.
  const auto check = [&](const std::string& expression) {
    try {
      const DisplayFilter filter(expression, catalogue);
      qvanalyze::FilterEvaluator evaluator(filter);
      // The result is dropped: whether a damaged expression selects the frame has no known answer,
      // but running it exercises the compiled program.
      evaluator.Selects(frame.Report());
    } catch (const FilterError& error) {
      // The extra 1 allows for a caret just after the text: for "code ==", 7 bytes long, an error
      // at offset 7 with length 1 ends at 8.
      EXPECT_LE(error.Offset() + error.Length(), expression.size() + 1) << expression;
      // Two lines, whatever bytes the expression holds.
      const std::string shown = qvanalyze::FormatFilterError("", expression, error);
      // Holds because control bytes are shown escaped and none of the replacements is a newline.
      EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
    }
  };
  for (const std::string& expression : expressions) {
    // Runs from the empty text to the whole expression, both included.
    for (std::size_t length = 0; length <= expression.size(); ++length) check(expression.substr(0, length));
    for (std::size_t at = 0; at < expression.size(); ++at) {
      // Characters that open, close or split tokens, together with two hard bytes: a zero, which
      // std::string keeps inside the text, and 0xFF, which is not valid in UTF-8.
      for (const char replacement : {'\0', '"', '\\', '(', ')', '{', '}', ' ', '/', ':', '.', '-', '!', '=', '\xff'}) {
        std::string changed = expression;
        changed[at] = replacement;
        check(changed);
      }
    }
  }
}

// A capture may claim any time: one beyond what nanoseconds in 64 bits hold
// compares as the latest (or earliest) there is, and a fraction finer than
// nanoseconds is cut to them.
TEST(DisplayFilterTest, TimesAtTheEdgesOfWhatACaptureCanClaim) {
  const FieldCatalogue catalogue;
  // The largest time that 64 bits of nanoseconds hold falls in April 2262, so this bound lies just
  // below it and a time held at the maximum still compares as later.
  const DisplayFilter later("time > \"2262-01-01T00:00:00Z\"", catalogue);
  const DisplayFilter exact("time == \"2023-11-14T22:13:20.123456789Z\"", catalogue);
  // Both evaluators serve several frames in turn, so a time kept from an earlier frame would show
  // up as a wrong answer.
  qvanalyze::FilterEvaluator laterEvaluator(later);
  qvanalyze::FilterEvaluator exactEvaluator(exact);
  ReplyFrame frame;
  // Multiplying these seconds by a thousand million would overflow; a wrapped result could be
  // negative and would fail this check.
  frame.SetTime(INT64_MAX, 0, 0);
  EXPECT_TRUE(laterEvaluator.Selects(frame.Report()));
  // The other end: adding .999 to the earliest time must not move it round to the latest.
  frame.SetTime(INT64_MIN, 999, 3);
  EXPECT_FALSE(laterEvaluator.Selects(frame.Report()));
  // Twelve digits are picoseconds: .123456789123 loses its last three digits and equals the
  // .123456789 of the filter.
  frame.SetTime(1700000000, 123456789123, 12);
  EXPECT_TRUE(exactEvaluator.Selects(frame.Report()));
  // Seven digits are scaled up by 100: .1234567 is 123456700 nanoseconds, 89 short of the filter's
  // value.
  frame.SetTime(1700000000, 1234567, 7);
  EXPECT_FALSE(exactEvaluator.Selects(frame.Report()));
}

// The program holds identifiers, resolved once, and short-circuits.
TEST(DisplayFilterTest, CompilesToTestsOnIdentifiersAndJumps) {
  const FieldCatalogue catalogue;
  const DisplayFilter filter("code == 0 or not (imsi == 1 and lifetime)", catalogue);
  // One alias becomes a list of identifiers, those of the A11 and the MIP attribute in this order,
  // and a single test looks for them all.
  const std::string code = std::to_string(Id("ATTR_ID_A11_REG_REPLY_CODE")) + " " +
                           std::to_string(Id("ATTR_ID_MIP_REG_REPLY_CODE"));
  const std::string lifetime = std::to_string(Id("ATTR_ID_A11_SESSION_LIFETIME")) + " " +
                               std::to_string(Id("ATTR_ID_MIP_SESSION_LIFETIME"));
  // If code is 0, step 1 jumps to 6, one past the last step, and the run ends with true. If imsi
  // is not 1, step 3 skips the test of lifetime and lands on the not, which turns false into true.
  // Jump targets are step numbers, so adding or removing a step shifts them.
  EXPECT_EQ(filter.Listing(), "0  test code [" + code + "] == (1)\n" +
                                  "1  jump-if-true 6\n"
                                  "2  test imsi [" + std::to_string(Id("ATTR_ID_CDMA_IMSI")) + "] == (1)\n" +
                                  "3  jump-if-false 5\n"
                                  "4  test lifetime [" + lifetime + "] present\n" +
                                  "5  not\n");
}

}  // namespace
}  // namespace e2e
