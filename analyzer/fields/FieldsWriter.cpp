#include "analyzer/fields/FieldsWriter.h"

#include <charconv>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/output/DisplayValues.h"
#include "analyzer/base/UtcTime.h"
#include "analyzer/fields/FrameValues.h"

namespace qvanalyze {

namespace {

// The spellings of a separator or an aggregator: tshark's /t and /s, a
// name, or the character itself.
struct CharacterName {
  std::string_view name;
  char character;
};

constexpr CharacterName kCharacterNames[] = {
    {"tab", '\t'}, {"/t", '\t'}, {"space", ' '}, {"/s", ' '}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'},
};

constexpr std::string_view kCharacterChoices = "/t|/s|tab|space|comma|semicolon|pipe|CHARACTER";

bool ParseCharacter(std::string_view text, char& character) {
  for (const CharacterName& name : kCharacterNames) {
    if (name.name == text) {
      character = name.character;
      return true;
    }
  }
  // A printable character but the quotes and the backslash, which would
  // make the lines ambiguous.
  if (text.size() == 1 && text[0] > ' ' && text[0] < 0x7F && text[0] != '"' && text[0] != '\'' && text[0] != '\\') {
    character = text[0];
    return true;
  }
  return false;
}

// The words of a -E option that takes one of a few: tshark's letter, and
// the word it stands for.
template <typename Value>
struct OptionWord {
  std::string_view word;
  Value value;
};

constexpr OptionWord<bool> kHeaderWords[] = {{"y", true}, {"yes", true}, {"n", false}, {"no", false}};
constexpr OptionWord<char> kQuoteWords[] = {{"d", '"'}, {"double", '"'}, {"s", '\''}, {"single", '\''},
                                            {"n", 0},   {"none", 0}};
using Occurrence = FieldsFormat::Occurrence;
constexpr OptionWord<Occurrence> kOccurrenceWords[] = {
    {"f", Occurrence::First}, {"first", Occurrence::First}, {"l", Occurrence::Last},
    {"last", Occurrence::Last}, {"a", Occurrence::All},     {"all", Occurrence::All},
};

// Sets `value` to the word's; false for a word not among `words`.
template <typename Value, std::size_t kCount>
bool ParseWord(const OptionWord<Value> (&words)[kCount], std::string_view text, Value& value) {
  for (const OptionWord<Value>& word : words) {
    if (word.word == text) {
      value = word.value;
      return true;
    }
  }
  return false;
}

// "y|yes|n|no".
template <typename Value, std::size_t kCount>
std::string Choices(const OptionWord<Value> (&words)[kCount]) {
  std::string choices;
  for (const OptionWord<Value>& word : words) choices += (choices.empty() ? "" : "|") + std::string(word.word);
  return choices;
}

void AppendDecimal(std::string& out, const Integer& integer) {
  if (integer.negative) out += '-';
  qvanalyze::AppendDecimal(out, integer.magnitude);
}

// `value` as one field of the line: quoted when asked, or when it would
// otherwise not split back.
void AppendQuoted(std::string& out, std::string_view value, const FieldsFormat& format) {
  char quote = format.quote;
  if (quote == 0 && value.find_first_of(std::string{format.separator, '"'}) != std::string_view::npos) quote = '"';
  if (quote == 0) {
    out += value;
    return;
  }
  out += quote;
  for (const char character : value) {
    if (character == quote) out += quote;
    out += character;
  }
  out += quote;
}

// The schema's display form behind a field type; Number where the type has none.
qvo_shared::DisplayForm DisplayFormOf(FieldType type) noexcept {
  switch (type) {
    case FieldType::Ipv4Address: return qvo_shared::DisplayForm::Ipv4Address;
    case FieldType::Imsi: return qvo_shared::DisplayForm::Imsi;
    case FieldType::Identification: return qvo_shared::DisplayForm::Identification;
    case FieldType::Bsid: return qvo_shared::DisplayForm::Bsid;
    default: return qvo_shared::DisplayForm::Number;
  }
}

class FieldsWriter final : public FrameWriter {
 public:
  FieldsWriter(const FieldsFormat& format, OutputStream& out) : format_(format), out_(out) {}

  void Write(const DecodedFrame& frame) override {
    const FrameValues values(frame);
    line_.clear();
    for (std::size_t index = 0; index < format_.fields.size(); ++index) {
      if (index != 0) line_ += format_.separator;
      Collect(values, format_.fields[index]);
      AppendQuoted(line_, cell_, format_);
    }
    line_ += '\n';
    out_.Write(line_);
    out_.EndOfFrame();
  }

 private:
  // The occurrences the format asks for, joined by the aggregator.
  void Collect(const FrameValues& values, const Field& field) {
    cell_.clear();
    bool first = true;
    values.AnyOccurrence(field, [&](const FieldValue& value) {
      if (format_.occurrence == FieldsFormat::Occurrence::Last) cell_.clear();
      else if (!first) cell_ += format_.aggregator;
      first = false;
      AppendFieldValue(cell_, field, value);
      return format_.occurrence == FieldsFormat::Occurrence::First;
    });
  }

  const FieldsFormat& format_;
  OutputStream& out_;
  std::string line_;
  std::string cell_;
};

}  // namespace

void AppendFieldValue(std::string& out, const Field& field, const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::Empty: return;
    case FieldValue::Kind::Text: AppendOneLine(out, value.text); return;
    case FieldValue::Kind::Address: out += value.address->ToString(); return;
    case FieldValue::Kind::Integer: break;
  }
  const Integer& integer = value.integer;
  if (field.type == FieldType::Timestamp) {
    // In the capture's own precision, as the frame header shows it.
    const auto nanoseconds = static_cast<std::int64_t>(integer.Bits());
    const std::int64_t perSecond = FrameValues::kNanosecondsPerSecond;
    // Rounded down, without a product that the earliest time overflows.
    std::int64_t seconds = nanoseconds / perSecond;
    std::int64_t fraction = nanoseconds % perSecond;
    if (fraction < 0) {
      fraction += perSecond;
      --seconds;
    }
    for (int digits = 9; digits > value.fractionDigits; --digits) fraction /= 10;
    AppendUtcTimestamp(out, seconds, fraction, value.fractionDigits);
    return;
  }
  if (AppendDisplayValue(out, DisplayFormOf(field.type), integer.Bits(), integer.negative)) return;
  AppendDecimal(out, integer);
}

std::vector<Field> ResolveFields(const std::vector<std::string>& names, const FieldCatalogue& catalogue) {
  std::vector<Field> fields;
  for (const std::string& name : names) {
    const Field* field = catalogue.Find(name);
    if (field == nullptr) {
      throw AnalyzerError("-e " + name + ": not a field (see --fields-list)" + catalogue.UnknownNameAdvice(name));
    }
    fields.push_back(*field);
  }
  return fields;
}

void ApplyFieldsOption(FieldsFormat& format, std::string_view option) {
  const std::size_t equals = option.find('=');
  const std::string_view key = option.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
  const bool given = equals != std::string_view::npos;
  bool parsed = false;
  std::string choices;
  if (key == "header") {
    parsed = given && ParseWord(kHeaderWords, value, format.header);
    choices = Choices(kHeaderWords);
  } else if (key == "separator" || key == "aggregator") {
    parsed = given && ParseCharacter(value, key == "separator" ? format.separator : format.aggregator);
    choices = kCharacterChoices;
  } else if (key == "quote") {
    parsed = given && ParseWord(kQuoteWords, value, format.quote);
    choices = Choices(kQuoteWords);
  } else if (key == "occurrence") {
    parsed = given && ParseWord(kOccurrenceWords, value, format.occurrence);
    choices = Choices(kOccurrenceWords);
  } else {
    throw AnalyzerError("-E " + std::string(option) +
                        ": not an option of -T fields (header, separator, quote, occurrence, aggregator)");
  }
  if (!parsed) throw AnalyzerError("-E " + std::string(option) + ": expected " + std::string(key) + "=" + choices);
}

std::string FieldsHeader(const FieldsFormat& format) {
  if (!format.header) return {};
  std::string line;
  for (std::size_t index = 0; index < format.fields.size(); ++index) {
    if (index != 0) line += format.separator;
    AppendQuoted(line, format.fields[index].name, format);
  }
  return line + '\n';
}

std::unique_ptr<FrameWriter> MakeFieldsWriter(const FieldsFormat& format, OutputStream& out) {
  return std::make_unique<FieldsWriter>(format, out);
}

}  // namespace qvanalyze
