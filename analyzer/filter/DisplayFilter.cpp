// Runs compiled display filters over decoded frames, and renders filter errors and programs as
// text. DisplayFilter's constructor gets a program of tests, jumps and negations from
// CompileFilter; FilterEvaluator::Selects steps through it for a frame, with a single truth value
// that tests set and jumps read. A test goes through RunTest, which visits the field's occurrences
// by way of FrameValues and compares them with the operands. What changes during a run sits in the
// evaluator's Scratch, not in the program. The width macro must precede pcre2.h, which chooses its
// function names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "analyzer/filter/DisplayFilter.h"

#include <pcre2.h>

#include <algorithm>
#include <cstring>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/output/DisplayValues.h"
#include "analyzer/filter/FilterProgram.h"

namespace qvanalyze {

namespace {

bool AddressMatches(const IpAddress& address, const Operand& prefix) noexcept {
  if (address.version != prefix.address.version) return false;
  const unsigned whole = prefix.prefixBits / 8;
  if (std::memcmp(address.bytes.data(), prefix.address.bytes.data(), whole) != 0) return false;
  const unsigned rest = prefix.prefixBits % 8;
  // With no bits left over, the byte at `whole` lies beyond the prefix and must not be read.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF00u >> rest);
  return (address.bytes[whole] & mask) == prefix.address.bytes[whole];
}

// Whether one occurrence equals one operand. The value's kind picks the operand's member to
// compare, so the operand must have been built for the field's type.
bool Equals(const FieldValue& value, const Operand& operand, FieldType type) noexcept {
  switch (value.kind) {
    case FieldValue::Kind::Integer:
      if (type == FieldType::Text || type == FieldType::Protocol) return false;
      // A full mask asks for the exact number, sign included. Any other mask tests the chosen
      // bits: mask 0xFFFF0000 with number 0x0A010000 accepts 0x0A010203. The operand must have no
      // bits outside its mask, or nothing could equal it.
      if (operand.mask == ~std::uint64_t{0}) return Compare(value.integer, operand.integer) == 0;
      return !value.integer.negative && (value.integer.magnitude & operand.mask) == operand.integer.magnitude;
    case FieldValue::Kind::Text: return value.text == operand.text;
    case FieldValue::Kind::Empty: return IsTextType(type) && operand.text.empty();
    case FieldValue::Kind::Address: return AddressMatches(*value.address, operand);
  }
  return false;
}

// `comparison` is read by its sign alone, as Compare returns it; a relation that is not an
// ordering gives false.
bool Ordered(Relation relation, int comparison) noexcept {
  switch (relation) {
    case Relation::Less: return comparison < 0;
    case Relation::LessEqual: return comparison <= 0;
    case Relation::Greater: return comparison > 0;
    case Relation::GreaterEqual: return comparison >= 0;
    default: return false;
  }
}

// Listing indexes this array with the relation's numeric value, so the entries must stay in the
// order of Relation's enumerators.
constexpr const char* kRelationNames[] = {"present", "true", "==", "!=", "<", "<=", ">", ">=", "contains", "matches"};

// The expression as it was typed, printable UTF-8 and backslashes
// included, on one line: a control byte or a byte of no character shows as
// \xNN, so that none reaches the terminal.
void AppendAsTyped(std::string& out, std::string_view text) {
  // The escaper doubles a backslash; here each stands as typed.
  for (std::size_t start = 0;;) {
    const std::size_t backslash = text.find('\\', start);
    // When no backslash is left, the count is so large that substr takes the rest of the text, and
    // the next line ends the loop.
    AppendUtf8Line(out, text.substr(start, backslash - start));
    if (backslash == std::string_view::npos) return;
    out += '\\';
    start = backslash + 1;
  }
}

// The blocks of characters a terminal gives two columns: East Asian wide
// and fullwidth forms (Unicode's East Asian Width W and F, their main
// blocks).
constexpr std::pair<char32_t, char32_t> kWideCharacters[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// The columns a line of well-formed UTF-8 takes on a terminal.
std::size_t Columns(std::string_view shown) noexcept {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < shown.size();) {
    const auto lead = static_cast<unsigned char>(shown[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the lead byte's payload bits. For E6 97 A5 the length is 3 and the mask 0x0F, giving
    // 6; the two following bytes make it 0x65E5, which lies in a wide block and counts as two
    // columns.
    auto character = static_cast<char32_t>(length == 1 ? lead : lead & (0x7Fu >> length));
    // The second bound keeps a sequence cut off at the end from being read past the text.
    for (std::size_t index = 1; index < length && at + index < shown.size(); ++index) {
      character = (character << 6) | (static_cast<unsigned char>(shown[at + index]) & 0x3F);
    }
    const auto holds = [character](const auto& block) { return character >= block.first && character <= block.second; };
    columns += std::any_of(std::begin(kWideCharacters), std::end(kWideCharacters), holds) ? 2u : 1u;
    at += length;
  }
  return columns;
}

}  // namespace

// Builds two lines: the lead with the expression, then the marker with the message. With a lead of
// 8 columns and an ASCII expression, an error at offset 4 of length 3 gets 12 spaces and "^~~".
std::string FormatFilterError(std::string_view lead, std::string_view expression, const FilterError& error) {
  std::string out(lead);
  AppendAsTyped(out, expression);
  out += '\n';
  // The caret stands under the token as the first line shows it, escapes
  // included.
  std::string before;
  // Offsets count bytes of the raw expression, so the text before the token is escaped first and
  // measured afterwards. The clamp matters because substr throws for a start beyond the end.
  AppendAsTyped(before, expression.substr(0, std::min(error.Offset(), expression.size())));
  out.append(Columns(lead) + Columns(before), ' ');
  out += '^';
  std::string token;
  AppendAsTyped(token, expression.substr(std::min(error.Offset(), expression.size()), error.Length()));
  // The caret already covers one column. An error at the end of the expression has an empty token
  // and gets the caret alone.
  if (Columns(token) > 1) out.append(Columns(token) - 1, '~');
  // The message is the compiler's own words and field names: ASCII.
  out += ' ';
  out += error.Expected();
  out += '\n';
  return out;
}

DisplayFilter::DisplayFilter(std::string_view expression, const FieldCatalogue& catalogue) {
  try {
    program_ = CompileFilter(expression, catalogue);
  } catch (FilterError& error) {
    // Adds the typed text to the error in flight; catching by reference and the bare `throw` pass
    // on that same object, with its type and the change.
    error.SetExpression(expression);
    throw;
  }
}

DisplayFilter::~DisplayFilter() = default;

// One line for each instruction, starting with its index, which is what the number after a jump
// refers to. A test shows its field, the identifiers in brackets, the relation and, if it has
// operands, their count in parentheses.
std::string DisplayFilter::Listing() const {
  std::string out;
  for (std::size_t index = 0; index < program_->code.size(); ++index) {
    const Instruction& instruction = program_->code[index];
    out += std::to_string(index) + "  ";
    switch (instruction.op) {
      case OpCode::Test: {
        const FieldTest& test = program_->tests[instruction.argument];
        out += "test ";
        out += test.field.name;
        out += " [";
        for (std::size_t id = 0; id < test.field.identifierCount; ++id) {
          out += (id == 0 ? "" : " ") + std::to_string(test.field.identifiers[id]);
        }
        out += "] ";
        out += kRelationNames[static_cast<std::size_t>(test.relation)];
        if (!test.operands.empty()) out += " (" + std::to_string(test.operands.size()) + ")";
        break;
      }
      case OpCode::JumpIfFalse: out += "jump-if-false " + std::to_string(instruction.argument); break;
      case OpCode::JumpIfTrue: out += "jump-if-true " + std::to_string(instruction.argument); break;
      case OpCode::Not: out += "not"; break;
    }
    out += '\n';
  }
  return out;
}

// Per thread: the match data of each test's regular expression, and the
// text of a number that `contains` or `matches` reads.
struct FilterEvaluator::Scratch {
  // Indexed like the program's tests, with nullptr for a test without a regular expression. The
  // entries are owned here and freed by the destructor; PCRE2 accepts a null pointer there.
  std::vector<pcre2_match_data*> matchData;
  std::string digits;
  // Whether a regular expression gave up on the frame at one of PCRE2's
  // limits; the match then counts as none.
  bool gaveUp = false;

  ~Scratch() {
    for (pcre2_match_data* data : matchData) pcre2_match_data_free(data);
  }
};

FilterEvaluator::FilterEvaluator(const DisplayFilter& filter, std::atomic<std::uint64_t>* framesAtMatchLimit)
    : program_(filter.Program()), scratch_(std::make_unique<Scratch>()), framesAtMatchLimit_(framesAtMatchLimit) {
  for (const FieldTest& test : program_.tests) {
    // An entry is added even without a regular expression, since Selects looks up test and match
    // data by the same index.
    scratch_->matchData.push_back(
        test.regex ? pcre2_match_data_create_from_pattern(static_cast<const pcre2_code*>(test.regex.get()), nullptr)
                   : nullptr);
  }
}

// Defaulted here rather than where the class is declared, because destroying the scratch needs the
// complete Scratch type.
FilterEvaluator::~FilterEvaluator() = default;

namespace {

// The text of a value that `contains` and `matches` read: a string as it
// is, an IMSI or BSID as its display digits.
bool TextOf(const FieldValue& value, FieldType type, std::string& scratch, std::string_view& text) {
  // The resulting view points into the frame's own text or into `scratch`, so it lasts only until
  // the next call that reuses the buffer. Integers of other types and addresses have no text, and
  // the test then fails for that occurrence.
  switch (value.kind) {
    case FieldValue::Kind::Text: text = value.text; return true;
    case FieldValue::Kind::Empty: text = {}; return true;
    case FieldValue::Kind::Integer:
      scratch.clear();
      if (type == FieldType::Imsi) AppendImsi(scratch, static_cast<std::int64_t>(value.integer.Bits()));
      else if (type == FieldType::Bsid) AppendBsid(scratch, static_cast<std::int64_t>(value.integer.Bits()));
      else return false;
      text = scratch;
      return true;
    case FieldValue::Kind::Address: break;
  }
  return false;
}

// A match of `text`, or none; at one of PCRE2's limits none, with `gaveUp` set.
bool Matches(const FieldTest& test, std::string_view text, pcre2_match_data* matchData, bool& gaveUp) {
  const int result = pcre2_match(static_cast<const pcre2_code*>(test.regex.get()),
                                 reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, matchData, nullptr);
  // The flag is only raised here, never lowered, so one match that gave up stays on record through
  // the frame's later tests.
  if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT || result == PCRE2_ERROR_HEAPLIMIT) {
    gaveUp = true;
  }
  // PCRE2 reports no match and errors alike as negative numbers.
  return result >= 0;
}

bool RunTest(const FieldTest& test, const FrameValues& values, pcre2_match_data* matchData, std::string& scratch,
             bool& gaveUp) {
  const FieldType type = test.field.type;
  // Operands are alternatives: one equal operand is enough.
  const auto anyEqual = [&](const FieldValue& value) {
    return std::any_of(test.operands.begin(), test.operands.end(),
                       [&](const Operand& operand) { return Equals(value, operand, type); });
  };
  switch (test.relation) {
    case Relation::Present: return values.AnyOccurrence(test.field, [](const FieldValue&) { return true; });
    // A nonzero number is required; a text or empty occurrence does not count as true.
    case Relation::True:
      return values.AnyOccurrence(test.field, [](const FieldValue& value) {
        return value.kind == FieldValue::Kind::Integer && value.integer.magnitude != 0;
      });
    case Relation::Equal: return values.AnyOccurrence(test.field, anyEqual);
    // True only if the field occurs and none of its occurrences equals an operand. With the values
    // 1 and 2, "!= 1" is false, and so it is for a frame without the field; negating an Equal test
    // would select that last frame.
    case Relation::NotEqual: {
      bool present = false;
      const bool equal = values.AnyOccurrence(test.field, [&](const FieldValue& value) {
        present = true;
        return anyEqual(value);
      });
      return present && !equal;
    }
    case Relation::Less:
    case Relation::LessEqual:
    case Relation::Greater:
    case Relation::GreaterEqual:
      return values.AnyOccurrence(test.field, [&](const FieldValue& value) {
        // Needs at least one operand and reads the first. One fitting occurrence suffices, so a
        // frame with the values 1 and 9 passes both "< 5" and "> 5".
        return value.kind == FieldValue::Kind::Integer &&
               Ordered(test.relation, Compare(value.integer, test.operands.front().integer));
      });
    case Relation::Contains:
      return values.AnyOccurrence(test.field, [&](const FieldValue& value) {
        std::string_view text;
        return TextOf(value, type, scratch, text) && text.find(test.operands.front().text) != std::string_view::npos;
      });
    case Relation::Matches:
      return values.AnyOccurrence(test.field, [&](const FieldValue& value) {
        std::string_view text;
        return TextOf(value, type, scratch, text) && Matches(test, text, matchData, gaveUp);
      });
  }
  return false;
}

}  // namespace

// Runs the program from its first instruction until the index leaves the code; the last truth
// value is the answer, and an empty program selects nothing. It writes to the scratch, so threads
// must not share an evaluator.
bool FilterEvaluator::Selects(const DecodedFrame& frame) {
  const FrameValues values(frame);
  const std::vector<Instruction>& code = program_.code;
  bool truth = false;
  scratch_->gaveUp = false;
  std::size_t next = 0;
  while (next < code.size()) {
    const Instruction& instruction = code[next];
    switch (instruction.op) {
      case OpCode::Test:
        truth = RunTest(program_.tests[instruction.argument], values, scratch_->matchData[instruction.argument],
                        scratch_->digits, scratch_->gaveUp);
        ++next;
        break;
      // Jumps leave `truth` alone, which gives short-circuiting. With a test at 0, a jump-if-false
      // to 3 at 1 and a test at 2, a false first test skips the second and ends the run as false,
      // 3 being the code's size.
      case OpCode::JumpIfFalse: next = truth ? next + 1 : instruction.argument; break;
      case OpCode::JumpIfTrue: next = truth ? instruction.argument : next + 1; break;
      case OpCode::Not:
        truth = !truth;
        ++next;
        break;
    }
  }
  // Counts the frame once, however many of its matches gave up. Relaxed order is enough for a
  // plain tally, and a null pointer turns counting off.
  if (scratch_->gaveUp && framesAtMatchLimit_ != nullptr) framesAtMatchLimit_->fetch_add(1, std::memory_order_relaxed);
  return truth;
}

}  // namespace qvanalyze
