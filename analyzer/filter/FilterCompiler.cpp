// The display filter's lexer and recursive-descent parser, which emits the
// program as it goes: no syntax tree is kept.
//
//   expression := and-term { ("or" | "||") and-term }
//   and-term   := unary { ("and" | "&&") unary }
//   unary      := ("not" | "!") unary | "(" expression ")" | test
//   test       := field [ relation value | "in" "{" value { [","] value } "}"
//                          | ("contains" | "matches" | "~") string ]
//
// Each level of parentheses or negation is a call deeper, so their nesting
// is bounded: an expression nested deeper is refused, not run off the stack.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <pcre2.h>

#include <charconv>
#include <cstring>
#include <ctime>

#include "analyzer/filter/DisplayFilter.h"
#include "analyzer/filter/FilterProgram.h"

namespace qvanalyze {

// The program keeps its pattern behind a void pointer, so FilterProgram.h need not include
// pcre2.h. Freeing the code also frees what the JIT made of it.
void RegexDeleter::operator()(void* code) const noexcept { pcre2_code_free(static_cast<pcre2_code*>(code)); }

namespace {

enum class TokenKind : std::uint8_t { Word, String, Symbol, End };

// Offset and length count bytes of the expression as typed and go into FilterError for the caret.
// For a string they take in both quotes and the escapes: "\x41" has length 6 and a text of one
// byte.
struct Token {
  TokenKind kind = TokenKind::End;
  std::size_t offset = 0;
  std::size_t length = 0;
  // A word or symbol as written; a string's bytes with its escapes resolved.
  std::string text;
};

// Tokenize takes the first entry that fits, so a symbol must stand before its own prefix: with <
// ahead of <=, the text <= would fall apart into < and =. A lone = is no relation; it is a token
// only so that Test can answer it with the operators that apply.
constexpr std::string_view kSymbols[] = {"==", "!=", "<=", ">=", "&&", "||", "<", ">", "!", "(", ")", "{", "}", ",",
                                         "~", "="};

// Dot, colon and slash belong to words, so that 2001:db8::/32 or 1700000000.25 stays one token.
// The minus sign does not: an unquoted 2023-11-14 splits into 2023, -11 and -14, which is why
// dates must be quoted.
bool IsWordCharacter(char character) noexcept {
  const auto byte = static_cast<unsigned char>(character);
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         character == '_' || character == '.' || character == ':' || character == '/';
}

bool IsDigit(char character) noexcept { return character >= '0' && character <= '9'; }

// Returns -1 for any other character; ReadString checks both digits for that before it combines
// them, so \x41 gives 4 * 16 + 1 = 65.
int HexValue(char character) noexcept {
  if (IsDigit(character)) return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// A quoted string from `start` (its opening quote): \" \\ \n \t \r and \xNN.
Token ReadString(std::string_view expression, std::size_t start) {
  Token token{TokenKind::String, start, 0, {}};
  std::size_t at = start + 1;
  while (at < expression.size() && expression[at] != '"') {
    if (expression[at] != '\\') {
      token.text += expression[at++];
      continue;
    }
    if (at + 1 >= expression.size()) break;
    const char escape = expression[at + 1];
    switch (escape) {
      case '"':
      case '\\': token.text += escape; at += 2; continue;
      case 'n': token.text += '\n'; at += 2; continue;
      case 't': token.text += '\t'; at += 2; continue;
      case 'r': token.text += '\r'; at += 2; continue;
      case 'x':
        if (at + 3 < expression.size() && HexValue(expression[at + 2]) >= 0 && HexValue(expression[at + 3]) >= 0) {
          token.text += static_cast<char>(HexValue(expression[at + 2]) * 16 + HexValue(expression[at + 3]));
          at += 4;
          continue;
        }
        break;
      default: break;
    }
    // A recognised escape continues the loop above, so only an unknown or incomplete one gets
    // here. A regular expression must therefore double its backslashes: "\\d" reaches PCRE2 as \d,
    // while "\d" is refused.
    throw FilterError(at, 2, "expected an escape: \\\", \\\\, \\n, \\t, \\r or \\x and two hexadecimal digits");
  }
  if (at >= expression.size()) throw FilterError(start, 1, "expected the closing quote of this string");
  token.length = at + 1 - start;
  return token;
}

// The whole expression is split before parsing starts, so a stray character near the end is
// reported ahead of a grammar error near the beginning.
std::vector<Token> Tokenize(std::string_view expression) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < expression.size()) {
    const char character = expression[at];
    if (character == ' ' || character == '\t' || character == '\n' || character == '\r') {
      ++at;
      continue;
    }
    if (character == '"') {
      tokens.push_back(ReadString(expression, at));
      // The length as typed leads past the closing quote; the size of the text would fall short by
      // the quotes and escapes.
      at += tokens.back().length;
      continue;
    }
    // A word, with a minus sign before a number.
    if (IsWordCharacter(character) || (character == '-' && at + 1 < expression.size() && IsDigit(expression[at + 1]))) {
      // Scanning starts behind the first character, which is already accepted and may be a minus
      // sign that IsWordCharacter would reject.
      std::size_t end = at + 1;
      while (end < expression.size() && IsWordCharacter(expression[end])) ++end;
      tokens.push_back(Token{TokenKind::Word, at, end - at, std::string(expression.substr(at, end - at))});
      at = end;
      continue;
    }
    bool matched = false;
    for (const std::string_view symbol : kSymbols) {
      if (expression.substr(at, symbol.size()) == symbol) {
        tokens.push_back(Token{TokenKind::Symbol, at, symbol.size(), std::string(symbol)});
        at += symbol.size();
        matched = true;
        break;
      }
    }
    if (!matched) throw FilterError(at, 1, "expected a field, a value, an operator or a parenthesis");
  }
  // Peek and Take rely on this last token to stay inside the list. Its offset is the end of the
  // expression, so the caret for something missing lands behind the text.
  tokens.push_back(Token{TokenKind::End, expression.size(), 0, {}});
  return tokens;
}

// The relations by their spellings, symbols and words alike.
struct RelationSpelling {
  std::string_view text;
  Relation relation;
};

constexpr RelationSpelling kRelations[] = {
    {"==", Relation::Equal},       {"eq", Relation::Equal},        {"!=", Relation::NotEqual},
    {"ne", Relation::NotEqual},    {"<", Relation::Less},          {"lt", Relation::Less},
    {"<=", Relation::LessEqual},   {"le", Relation::LessEqual},    {">", Relation::Greater},
    {"gt", Relation::Greater},     {">=", Relation::GreaterEqual}, {"ge", Relation::GreaterEqual},
    {"contains", Relation::Contains}, {"matches", Relation::Matches}, {"~", Relation::Matches},
};

// The kind is tested first so that a quoted "eq" stays a string. The word in also gives null,
// since it has no Relation of its own, and Test handles it apart.
const RelationSpelling* FindRelation(const Token& token) {
  if (token.kind != TokenKind::Word && token.kind != TokenKind::Symbol) return nullptr;
  for (const RelationSpelling& spelling : kRelations) {
    if (spelling.text == token.text) return &spelling;
  }
  return nullptr;
}

bool IsOrdering(Relation relation) noexcept {
  return relation == Relation::Less || relation == Relation::LessEqual || relation == Relation::Greater ||
         relation == Relation::GreaterEqual;
}

// Whether `relation` applies to a field of `type`, and if not, what does.
const char* RelationsFor(FieldType type) noexcept {
  switch (type) {
    case FieldType::Text:
    case FieldType::Protocol: return "==, !=, in, contains or matches";
    case FieldType::Imsi:
    case FieldType::Bsid: return "==, !=, <, <=, >, >=, in, contains or matches";
    case FieldType::IpAddress:
    case FieldType::Boolean: return "==, != or in";
    case FieldType::Integer:
    case FieldType::Ipv4Address:
    case FieldType::Identification:
    case FieldType::Timestamp: break;
  }
  return "==, !=, <, <=, >, >= or in";
}

// Test asks this before it reads a value. RelationsFor puts the same rules into words for the
// error message, so a change to one needs the same change in the other.
bool Applies(Relation relation, FieldType type) noexcept {
  if (IsOrdering(relation)) return !IsTextType(type) && type != FieldType::IpAddress && type != FieldType::Boolean;
  if (relation == Relation::Contains || relation == Relation::Matches) {
    return IsTextType(type) || type == FieldType::Imsi || type == FieldType::Bsid;
  }
  return true;
}

const char* LiteralFor(FieldType type) noexcept {
  switch (type) {
    case FieldType::Integer:
    case FieldType::Identification: return "a number (decimal, or hexadecimal after 0x)";
    case FieldType::Ipv4Address: return "an IPv4 address, a prefix such as 192.0.2.0/24, or a number";
    case FieldType::Imsi: return "an IMSI (its digits, leading zeros allowed)";
    case FieldType::Bsid: return "a BSID (its 12 hexadecimal digits, or a number after 0x)";
    case FieldType::Text: return "a quoted string";
    case FieldType::IpAddress: return "an IPv4 or IPv6 address, or a prefix such as 2001:db8::/32";
    case FieldType::Timestamp: return "a time such as \"2023-11-14T22:13:20Z\", or seconds since 1970";
    case FieldType::Boolean: return "0, 1, true or false";
    case FieldType::Protocol: return "a11 or mip";
  }
  return "a value";
}

// Decimal, or hexadecimal after 0x, with a minus sign for a negative number.
bool ParseInteger(std::string_view text, Integer& integer) {
  // The sign comes off first because from_chars accepts none for an unsigned type. So -0x10 gives
  // magnitude 16 and negative, while --5 fails.
  integer.negative = !text.empty() && text.front() == '-';
  if (integer.negative) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer.magnitude, base);
  // Stopping early is a failure, or 12abc would pass as 12; the error code covers magnitudes
  // beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // 2^63 is the magnitude of the smallest signed 64-bit value. Positive numbers may use all 64
  // bits.
  if (integer.negative && integer.magnitude > (std::uint64_t{1} << 63)) return false;
  // Zero has one form, whether typed as 0 or -0.
  if (integer.magnitude == 0) integer.negative = false;
  return true;
}

// Takes neither a sign nor 0x. It may write to the value even when it returns false: 0x12 stores 0
// and stops at the x, so a caller that goes on must overwrite it.
bool ParseHex(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// An address with an optional /length; the bytes beyond the prefix cleared.
bool ParsePrefix(const std::string& text, IpAddress& address, unsigned& prefixBits) {
  const std::size_t slash = text.find('/');
  const std::string host = text.substr(0, slash);
  if (inet_pton(AF_INET, host.c_str(), address.bytes.data()) == 1) {
    address.version = 4;
  } else if (inet_pton(AF_INET6, host.c_str(), address.bytes.data()) == 1) {
    address.version = 6;
  } else {
    return false;
  }
  const unsigned width = address.version == 4 ? 32 : 128;
  prefixBits = width;
  if (slash != std::string::npos) {
    const std::string_view length = std::string_view(text).substr(slash + 1);
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefixBits);
    // Refuses a slash with nothing behind it, trailing text, and a length beyond the address, such
    // as /33 for IPv4.
    if (error != std::errc() || end != length.data() + length.size() || length.empty() || prefixBits > width) {
      return false;
    }
  }
  for (unsigned bit = prefixBits; bit < width; ++bit) {
    address.bytes[bit / 8] = static_cast<std::uint8_t>(address.bytes[bit / 8] & ~(0x80u >> (bit % 8)));
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS", T for the blank allowed, then up to nine digits
// of fraction after a point and a Z, both optional: UTC.
bool ParseTime(std::string_view text, Integer& nanoseconds) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  std::tm civil{};
  int fields[6] = {};
  constexpr std::size_t kWidths[6] = {4, 2, 2, 2, 2, 2};
  constexpr char kSeparators[6] = {'-', '-', ' ', ':', ':', '.'};
  std::size_t at = 0;
  for (std::size_t index = 0; index < 6; ++index) {
    if (text.size() < at + kWidths[index]) return false;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + kWidths[index], fields[index]);
    // Each number must fill its width, so leading zeros are required: in 2023-1-05 the month is
    // read from the two characters "1-", stops after one and fails.
    if (error != std::errc() || end != text.data() + at + kWidths[index]) return false;
    at += kWidths[index];
    if (index == 5) break;
    const char separator = text[at];
    if (separator != kSeparators[index] && !(index == 2 && separator == 'T')) return false;
    ++at;
  }
  std::int64_t fraction = 0;
  if (at < text.size()) {
    if (text[at] != '.' || text.size() - at - 1 > 9 || text.size() - at - 1 == 0) return false;
    std::string digits(text.substr(at + 1));
    // Padding on the right turns the decimals into nanoseconds: .25 becomes 250000000.
    digits.resize(9, '0');
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
  }
  // A tm counts years from 1900 and months from 0, so November 2023 is stored as 123 and 10.
  civil.tm_year = fields[0] - 1900;
  civil.tm_mon = fields[1] - 1;
  civil.tm_mday = fields[2];
  civil.tm_hour = fields[3];
  civil.tm_min = fields[4];
  civil.tm_sec = fields[5];
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 23 || fields[4] > 59 ||
      fields[5] > 60) {
    return false;
  }
  // Unlike mktime, timegm ignores the local time zone; it carries a second of 60 into the next
  // minute.
  const auto seconds = static_cast<std::int64_t>(timegm(&civil));
  if (seconds > FrameValues::kLargestSeconds || seconds < -FrameValues::kLargestSeconds) return false;
  nanoseconds = FrameValues::TimeValue(seconds, fraction);
  return true;
}

// Seconds as nanoseconds, where 64 bits hold them with room to spare.
bool SecondsToNanoseconds(Integer& integer) {
  constexpr auto kPerSecond = static_cast<std::uint64_t>(FrameValues::kNanosecondsPerSecond);
  // Tested before multiplying, so the product cannot wrap. The limit is 4611686018 seconds, and a
  // result of at most 2^62 leaves room for ParseEpochSeconds to add a fraction below one second.
  if (integer.magnitude > (std::uint64_t{1} << 62) / kPerSecond) return false;
  integer.magnitude *= kPerSecond;
  return true;
}

bool AllDecimalDigits(std::string_view text) noexcept {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Seconds since 1970 as a number: an integer as ParseInteger reads one, or
// decimal seconds with up to nine decimals ("1700000000.25", as tshark's
// frame.time_epoch takes them).
bool ParseEpochSeconds(std::string_view text, Integer& nanoseconds) {
  const std::size_t point = text.find('.');
  // The variable holds plain seconds between the two calls and is scaled in place, so the order
  // matters; a failed parse is not scaled.
  if (point == std::string_view::npos) return ParseInteger(text, nanoseconds) && SecondsToNanoseconds(nanoseconds);
  // A point was found, so the text has a first character. The sign is set aside and applied to the
  // total at the end: -1.5 gives whole 1 and fraction 500000000, then magnitude 1500000000 and
  // negative.
  const bool negative = text.front() == '-';
  const std::string_view whole = text.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
  std::string decimals(text.substr(point + 1));
  // Both sides of the point need digits, so .5 and 5. are refused, as is a hexadecimal whole part.
  if (!AllDecimalDigits(whole) || !AllDecimalDigits(decimals) || decimals.size() > 9) return false;
  decimals.resize(9, '0');
  std::uint64_t fraction = 0;
  // The result needs no check: nine decimal digits always parse and fit.
  std::from_chars(decimals.data(), decimals.data() + decimals.size(), fraction);
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), nanoseconds.magnitude);
  if (error != std::errc() || end != whole.data() + whole.size() || !SecondsToNanoseconds(nanoseconds)) return false;
  nanoseconds.magnitude += fraction;
  nanoseconds.negative = negative && nanoseconds.magnitude != 0;
  return true;
}

// The deepest nesting of ( and not (or !) an expression may have.
constexpr std::size_t kMostNestingLevels = 64;

// Parses with one token of look-ahead and appends instructions as it goes. The rule that holds it
// together: the code emitted by each of Expression, AndTerm, Unary and Test leaves its result in
// the truth register, whatever path was taken through it. An error leaves by exception, and the
// partial program dies with the compiler.
class Compiler {
 public:
  Compiler(std::string_view expression, const FieldCatalogue& catalogue)
      : tokens_(Tokenize(expression)), catalogue_(catalogue), program_(std::make_unique<FilterProgram>()) {}

  std::unique_ptr<FilterProgram> Compile() {
    if (Peek().kind == TokenKind::End) Fail(Peek(), "expected a field: the expression is empty");
    Expression();
    // Expression returns at the first token it cannot use. Without this check, code == 1 code == 2
    // would compile as its first test alone.
    if (Peek().kind != TokenKind::End) {
      Fail(Peek(), Peek().text == ")" ? "expected and, or or the end: this ) closes nothing"
                                      : "expected and, or or the end of the expression");
    }
    // The program is moved out, so Compile can run only once for each compiler.
    return std::move(program_);
  }

 private:
  const Token& Peek() const { return tokens_[position_]; }
  // Never steps past the End token. The returned reference stays valid after the step, because the
  // token list does not change once built; Unary and Value use theirs for later error messages.
  const Token& Take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
  // The kind must fit as well as the text, so a quoted "and" is a value and not an operator.
  bool Is(std::string_view word, std::string_view symbol) const {
    const Token& token = Peek();
    return (token.kind == TokenKind::Word && token.text == word) ||
           (token.kind == TokenKind::Symbol && token.text == symbol);
  }
  bool TakeIf(std::string_view word, std::string_view symbol) {
    if (!Is(word, symbol)) return false;
    Take();
    return true;
  }

  // Callers count on this not returning: ExpectField dereferences its pointer right after the null
  // case.
  [[noreturn]] static void Fail(const Token& token, const std::string& expected) {
    throw FilterError(token.offset, token.length, expected);
  }

  // Returns an index and not a pointer, since the code vector may move as it grows before a jump
  // is patched.
  std::uint32_t Emit(OpCode op, std::uint32_t argument = 0) {
    program_->code.push_back(Instruction{op, argument});
    return static_cast<std::uint32_t>(program_->code.size() - 1);
  }
  // The target is the instruction emitted next. When the chain ends the expression there is none,
  // and the target equals the size of the code.
  void PatchToHere(std::uint32_t jump) { program_->code[jump].argument = static_cast<std::uint32_t>(program_->code.size()); }

  // A chain of `or` jumps out on the first true term, of `and` on the first false.
  void Expression() {
    // Each operand of or is a whole AndTerm, which makes and bind tighter. For A or B and C, with
    // each letter a test, the code is: 0 test A, 1 jump if true to 5, 2 test B, 3 jump if false to
    // 5, 4 test C.
    AndTerm();
    std::vector<std::uint32_t> jumps;
    while (TakeIf("or", "||")) {
      jumps.push_back(Emit(OpCode::JumpIfTrue));
      AndTerm();
    }
    // Every jump of the chain goes behind its last term. A jump leaves the register alone, and the
    // value that caused it is already the result of the chain.
    for (const std::uint32_t jump : jumps) PatchToHere(jump);
  }

  void AndTerm() {
    Unary();
    std::vector<std::uint32_t> jumps;
    while (TakeIf("and", "&&")) {
      // In (A and B) or C, this jump lands on the JumpIfTrue of the or with the register false, so
      // C is still tested.
      jumps.push_back(Emit(OpCode::JumpIfFalse));
      Unary();
    }
    for (const std::uint32_t jump : jumps) PatchToHere(jump);
  }

  void Unary() {
    // A negation covers one unary only: not A and B negates A alone. A relation belongs to its
    // test, so not code == 5 negates the comparison.
    const bool negation = Is("not", "!");
    if (!negation && !Is("", "(")) {
      Test();
      return;
    }
    const Token& opening = Take();
    // Checked before the increment, so 64 levels pass and the 65th is refused. Groups side by side
    // do not add up, since the depth drops again at the end of each.
    if (depth_ == kMostNestingLevels) {
      Fail(opening, "expected nesting of at most " + std::to_string(kMostNestingLevels) +
                        " levels (parentheses, not and !): this " + opening.text + " goes deeper");
    }
    ++depth_;
    if (negation) {
      Unary();
      // This flips the final result, not the relation: not code == 5 also selects a frame without
      // that field, while code != 5 needs the field to occur.
      Emit(OpCode::Not);
    } else {
      Expression();
      if (!TakeIf("", ")")) {
        Fail(Peek(), "expected ) to close the ( at column " + std::to_string(opening.offset + 1));
      }
    }
    --depth_;
  }

  const Field& ExpectField() {
    const Token& token = Peek();
    if (token.kind != TokenKind::Word) Fail(token, "expected a field, not or (");
    const Field* field = catalogue_.Find(token.text);
    if (field == nullptr) {
      Fail(token, "expected a field: " + token.text + " is not one (see --fields-list)" +
                      catalogue_.UnknownNameAdvice(token.text));
    }
    Take();
    return *field;
  }

  void Test() {
    FieldTest test;
    test.field = ExpectField();
    const FieldType type = test.field.type;
    const Token& next = Peek();
    const RelationSpelling* spelling = FindRelation(next);
    if (spelling == nullptr && next.kind == TokenKind::Word && next.text == "in") {
      Take();
      In(test);
    } else if (spelling != nullptr) {
      // Checked before the value is read, so a text field followed by < 5 draws an error at the
      // operator and not at the 5.
      if (!Applies(spelling->relation, type)) {
        Fail(next, "expected " + std::string(RelationsFor(type)) + ": " + next.text + " does not apply to " +
                       std::string(test.field.name) + ", a field of type " + FieldTypeName(type));
      }
      Take();
      test.relation = spelling->relation;
      if (test.relation == Relation::Contains || test.relation == Relation::Matches) {
        Pattern(test);
      } else {
        test.operands.push_back(Value(test.field, IsOrdering(test.relation)));
      }
    } else if (next.kind == TokenKind::Word || next.kind == TokenKind::String ||
               (next.kind == TokenKind::Symbol && next.text == "=")) {
      Fail(next, "expected an operator after " + std::string(test.field.name) + ": " + RelationsFor(type));
    } else {
      test.relation = type == FieldType::Boolean ? Relation::True : Relation::Present;
    }
    // The test is stored only when complete, and before the instruction, whose argument is the
    // index of the last test. It must be moved because it owns its regular expression.
    program_->tests.push_back(std::move(test));
    Emit(OpCode::Test, static_cast<std::uint32_t>(program_->tests.size() - 1));
  }

  // The set of `in`: values in braces, blanks or commas between them.
  void In(FieldTest& test) {
    test.relation = Relation::Equal;
    if (!TakeIf("", "{")) Fail(Peek(), "expected { after in");
    // The comma is optional between values but not allowed before the first. After a trailing
    // comma Value meets the closing brace and reports a missing value.
    while (!TakeIf("", "}")) {
      if (!test.operands.empty()) TakeIf("", ",");
      if (Peek().kind == TokenKind::End) Fail(Peek(), "expected } to close the set");
      test.operands.push_back(Value(test.field, false));
    }
    // An empty set is refused at its closing brace, the token just taken.
    if (test.operands.empty()) Fail(tokens_[position_ - 1], ExpectedValue(test.field));
  }

  // The string of `contains` or the regular expression of `matches`.
  void Pattern(FieldTest& test) {
    const Token& token = Peek();
    if (token.kind != TokenKind::String) Fail(token, "expected a quoted string");
    Take();
    Operand operand;
    operand.text = token.text;
    if (test.relation == Relation::Matches) {
      int errorCode = 0;
      PCRE2_SIZE errorOffset = 0;
      // The explicit length lets a pattern contain a zero byte, written \x00. No options are set,
      // so UTF mode is not requested and matching goes by bytes.
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(operand.text.data()), operand.text.size(), 0,
                                       &errorCode, &errorOffset, nullptr);
      if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        Fail(token, "expected a regular expression: " + std::string(reinterpret_cast<const char*>(message)) +
                        " at offset " + std::to_string(errorOffset) + " of the pattern");
      }
      // Compiled to machine code where PCRE2 can; the interpreter serves otherwise.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      // From here the test owns the compiled pattern, and RegexDeleter frees it even if a later
      // part of the expression fails.
      test.regex.reset(code);
    }
    test.operands.push_back(std::move(operand));
  }

  // A literal for `field`: an error at its token when it is not one.
  Operand Value(const Field& field, bool ordered) {
    const Token& token = Peek();
    const FieldType type = field.type;
    const std::string expected = ExpectedValue(field);
    if (token.kind != TokenKind::Word && token.kind != TokenKind::String) Fail(token, expected);
    Take();
    Operand operand;
    const std::string& text = token.text;
    bool parsed = false;
    switch (type) {
      // Text must be quoted, even a single word; a protocol is accepted either way.
      case FieldType::Text: parsed = token.kind == TokenKind::String; operand.text = text; break;
      case FieldType::Protocol:
        parsed = text == "a11" || text == "mip";
        operand.text = text;
        break;
      case FieldType::Boolean:
        parsed = token.kind == TokenKind::Word && (text == "0" || text == "1" || text == "true" || text == "false");
        operand.integer = Integer::FromUnsigned(text == "1" || text == "true" ? 1 : 0);
        break;
      case FieldType::Timestamp:
        // The quotes decide the form: "1700000000" in quotes is read as a date and fails, for want
        // of a - after 1700.
        parsed = token.kind == TokenKind::String ? ParseTime(text, operand.integer)
                                                 : ParseEpochSeconds(text, operand.integer);
        break;
      case FieldType::IpAddress: parsed = token.kind == TokenKind::Word && ParsePrefix(text, operand.address, operand.prefixBits); break;
      case FieldType::Ipv4Address: parsed = Ipv4Value(token, operand, ordered); break;
      case FieldType::Bsid:
        // Its 12 hexadecimal digits as written on the wire, or a number.
        if (text.size() == 12 && ParseHex(text, operand.integer.magnitude)) {
          parsed = true;
          break;
        }
        // Other lengths come here, and so does 0x0000000012, which has 12 characters but stops
        // ParseHex at the x. So 18 is decimal, while 000000000012 was read as hexadecimal above
        // and is also 18.
        parsed = ParseInteger(text, operand.integer);
        break;
      case FieldType::Imsi:
        // The digit test keeps out a sign or 0x, which ParseInteger would take. Leading zeros
        // vanish in the number: 001019876543210 is stored as 1019876543210.
        parsed = AllDecimalDigits(text) && ParseInteger(text, operand.integer) &&
                 operand.integer.magnitude <= static_cast<std::uint64_t>(INT64_MAX);
        break;
      case FieldType::Integer:
      case FieldType::Identification: parsed = token.kind == TokenKind::Word && ParseInteger(text, operand.integer); break;
    }
    // The token has been taken, but the reference still leads to the literal, so the caret points
    // at it and not at what follows.
    if (!parsed) Fail(token, expected);
    return operand;
  }

  static std::string ExpectedValue(const Field& field) {
    return "expected " + std::string(LiteralFor(field.type)) + " for " + std::string(field.name);
  }

  static bool Ipv4Value(const Token& token, Operand& operand, bool ordered) {
    if (token.kind != TokenKind::Word) return false;
    // Without a dot the text is a plain number of at most 32 bits: 3221225985 and 0xC0000201 both
    // mean 192.0.2.1.
    if (token.text.find('.') == std::string::npos) {
      return ParseInteger(token.text, operand.integer) && !operand.integer.negative &&
             operand.integer.magnitude <= 0xFFFFFFFFu;
    }
    IpAddress address;
    unsigned bits = 0;
    if (!ParsePrefix(token.text, address, bits) || address.version != 4) return false;
    // An ordering needs a single address, not a range.
    if (ordered && bits != 32) return false;
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) value = (value << 8) | address.bytes[index];
    operand.integer = Integer::FromUnsigned(value);
    // A /24 gives 0xFFFFFF00. Length 0 is kept apart because shifting a 32-bit value by 32 is
    // undefined; a full address keeps the default mask of all ones.
    if (bits != 32) operand.mask = bits == 0 ? 0 : (0xFFFFFFFFu << (32 - bits)) & 0xFFFFFFFFu;
    return true;
  }

  std::vector<Token> tokens_;
  std::size_t position_ = 0;
  // Levels of ( and not around the token at position_.
  std::size_t depth_ = 0;
  const FieldCatalogue& catalogue_;
  std::unique_ptr<FilterProgram> program_;
};

}  // namespace

std::unique_ptr<FilterProgram> CompileFilter(std::string_view expression, const FieldCatalogue& catalogue) {
  return Compiler(expression, catalogue).Compile();
}

}  // namespace qvanalyze
