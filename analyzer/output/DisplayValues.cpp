/*
 * Renders integer attributes in the form their schema entry asks for: an address, an IMSI, a BSID
 * or an Identification with its time. The writer looks the form up by attribute id and passes the
 * bits on to AppendDisplayValue, but formats Identifications itself so that it can reuse the text
 * of the last second. AppendJson wraps the same text in a "display" member, and also adds one for
 * integers too large to be exact in JSON. Values a form cannot hold are refused or shown in plain
 * decimal.
 */
#include "analyzer/output/DisplayValues.h"

#include <charconv>

#include "analyzer/base/DecimalText.h"
#include "analyzer/base/UtcTime.h"

namespace qvanalyze {

using namespace std::string_view_literals;

namespace {

constexpr std::int64_t kImsiLimit = 1000000000000000;  // 10^15
constexpr std::int64_t kBsidLimit = std::int64_t{1} << 48;
// NTP counts seconds from 1900; a first bit of 0 marks the era from 2036 on
// (RFC 4330, section 3).
constexpr std::int64_t kNtpToUnixSeconds = 2208988800;
constexpr std::int64_t kNtpEraSeconds = std::int64_t{1} << 32;

}  // namespace

// `value` in `digits` digits of `base`, zeros first, when it lies in
// 0..limit-1; else in decimal.
void AppendInRange(std::string& out, std::int64_t value, std::int64_t limit, int base, std::size_t digits) {
  // Nothing is cut to fit: -1 stays "-1", and an IMSI of 10^15 shows all its 16 digits.
  if (value < 0 || value >= limit) {
    AppendDecimal(out, value);
    return;
  }
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value, base).ptr;
  const auto length = static_cast<std::size_t>(end - text);
  // An IMSI of 12345 gets ten zeros in front to make 15 digits; a BSID of 0x1A2B becomes
  // 000000001A2B.
  if (length < digits) out.append(digits - length, '0');
  // to_chars writes lower-case letters; a BSID's are upper case.
  for (char* digit = text; digit != end; ++digit) {
    if (*digit >= 'a') *digit = static_cast<char>(*digit - 'a' + 'A');
  }
  out.append(text, length);
}

void AppendImsi(std::string& out, std::int64_t imsi) { AppendInRange(out, imsi, kImsiLimit, 10, 15); }

void AppendBsid(std::string& out, std::int64_t bsid) { AppendInRange(out, bsid, kBsidLimit, 16, 12); }

namespace {

void AppendIdentificationHex(std::string& out, std::uint64_t identification) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  char text[18] = {'0', 'x'};
  // The highest four bits come first: the shift runs from 60 down to 0. All 18 characters are
  // filled and there is no terminating zero, hence the append by size.
  for (std::size_t digit = 0; digit < 16; ++digit) text[2 + digit] = kHexDigits[(identification >> (60 - 4 * digit)) & 0xF];
  out.append(text, sizeof text);
}

struct NtpTime {
  std::int64_t seconds;  // since 1970
  std::int64_t microseconds;
};

// The upper 32 bits are seconds, the lower 32 a fraction of a second. Seconds of 2208988800 have
// the first bit set and give 0, the start of 1970; seconds of 0 belong to the next era and give
// 2085978496, in February 2036.
NtpTime NtpTimeOf(std::uint64_t identification) noexcept {
  const auto ntpSeconds = static_cast<std::int64_t>(identification >> 32);
  const std::uint64_t fraction = identification & 0xFFFFFFFFu;
  const std::int64_t era = (ntpSeconds & 0x80000000) != 0 ? 0 : kNtpEraSeconds;
  // The fraction in 2^-32 seconds, to the nearest microsecond.
  NtpTime time{ntpSeconds + era - kNtpToUnixSeconds,
               static_cast<std::int64_t>((fraction * 1000000 + (std::uint64_t{1} << 31)) >> 32)};
  // Rounding can reach a whole second: a fraction of 0xFFFFFFFF gives 1000000, which must carry to
  // keep microseconds within six digits. Half a second, 0x80000000, gives 500000.
  if (time.microseconds == 1000000) {
    ++time.seconds;
    time.microseconds = 0;
  }
  return time;
}

bool IsInteger(const RecordedAttribute& attribute) noexcept {
  return attribute.operation != SinkOperation::AddString && attribute.operation != SinkOperation::AddEmpty;
}

}  // namespace

void AppendIdentification(std::string& out, std::uint64_t identification) {
  AppendIdentificationHex(out, identification);
  const NtpTime time = NtpTimeOf(identification);
  out += " ("sv;
  AppendUtcTimestamp(out, time.seconds, time.microseconds, 6);
  out += ')';
}

DisplayValueWriter::DisplayValueWriter() {
  const auto schema = qvo_shared::SchemaAttributes();
  if (schema.empty()) return;
  firstId_ = schema.front().id;
  // The table is indexed by id less the first id, so the schema must be in ascending order of id.
  // Ids in the gaps stay Number.
  forms_.resize(static_cast<std::size_t>(schema.back().id - firstId_) + 1, qvo_shared::DisplayForm::Number);
  for (const qvo_shared::SchemaAttribute& attribute : schema) {
    forms_[static_cast<std::size_t>(attribute.id - firstId_)] = attribute.display;
  }
}

qvo_shared::DisplayForm DisplayValueWriter::FormOf(std::int32_t id) const noexcept {
  // An id below the first wraps to a huge unsigned offset, so the one comparison catches ids on
  // both sides of the table, and an empty table too.
  const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) - firstId_);
  return offset < forms_.size() ? forms_[offset] : qvo_shared::DisplayForm::Number;
}

// Returns false with `out` untouched when there is nothing to display; AppendJson relies on that.
bool DisplayValueWriter::AppendAttribute(std::string& out, const RecordedAttribute& attribute) {
  if (!IsInteger(attribute)) return false;
  const qvo_shared::DisplayForm form = FormOf(attribute.id);
  if (form != qvo_shared::DisplayForm::Identification) {
    return AppendDisplayValue(out, form, attribute.bits, IsSignedOperation(attribute.operation));
  }
  // The Identifications of a session share their second: its text is kept.
  AppendIdentificationHex(out, attribute.bits);
  const NtpTime time = NtpTimeOf(attribute.bits);
  // The empty check covers the first call, when second_ could already equal the time without any
  // text kept.
  if (time.seconds != second_ || secondText_.empty()) {
    secondText_.clear();
    AppendUtcTimestamp(secondText_, time.seconds, 0, 0);
    secondText_.pop_back();  // its Z
    second_ = time.seconds;
  }
  out += " ("sv;
  out += secondText_;
  char fraction[8] = {'.'};
  std::int64_t rest = time.microseconds;
  // Digits are filled from the last to the first, which keeps leading zeros: 1500 microseconds
  // become ".001500".
  for (std::size_t digit = 6; digit > 0; --digit) {
    fraction[digit] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  out.append(fraction, 7);
  out += "Z)"sv;
  return true;
}

bool DisplayValueWriter::AppendJson(std::string& out, const RecordedAttribute& attribute) {
  if (!IsInteger(attribute)) return false;
  const bool isSigned = IsSignedOperation(attribute.operation);
  const std::int64_t signedValue = attribute.SignedValue();
  // Negating in unsigned arithmetic also holds for the lowest 64-bit value, whose magnitude of
  // 2^63 has no signed counterpart.
  const std::uint64_t magnitude =
      isSigned && signedValue < 0 ? 0 - static_cast<std::uint64_t>(signedValue) : attribute.bits;
  const qvo_shared::DisplayForm form = FormOf(attribute.id);
  const bool hasForm = form != qvo_shared::DisplayForm::Number && form != qvo_shared::DisplayForm::Text;
  // Most attributes have neither: they cost this test alone.
  if (!hasForm && magnitude <= kLargestExactJsonInteger) return false;
  // Display forms and decimal digits are ASCII without quotes or backslashes.
  const std::size_t before = out.size();
  out += ", \"display\": \""sv;
  if (AppendAttribute(out, attribute)) {
    out += '"';
    return true;
  }
  // The form refused the value and the plain number is exact, so the member begun above is taken
  // back.
  if (magnitude <= kLargestExactJsonInteger) {
    out.resize(before);
    return false;
  }
  // Too large to be exact as a JSON number: the digits are given as text, after the opening quote
  // already written.
  if (isSigned) AppendDecimal(out, signedValue);
  else AppendDecimal(out, attribute.bits);
  out += '"';
  return true;
}

// Each refusal comes before anything is appended, so false means that `out` is unchanged.
bool AppendDisplayValue(std::string& out, qvo_shared::DisplayForm form, std::uint64_t bits, bool isSigned) {
  const auto asSigned = static_cast<std::int64_t>(bits);
  switch (form) {
    case qvo_shared::DisplayForm::Ipv4Address:
      // Only 0 to 4294967295 is an address; the cast below would silently drop higher bits.
      if (isSigned ? asSigned < 0 || asSigned > 0xFFFFFFFF : bits > 0xFFFFFFFF) return false;
      AppendIpv4Address(out, static_cast<std::uint32_t>(bits));
      return true;
    case qvo_shared::DisplayForm::Imsi:
      // Unsigned bits above INT64_MAX would turn negative as signed and show a wrong number. A
      // value that is signed and negative passes, and AppendInRange writes it in decimal.
      if (!isSigned && bits > static_cast<std::uint64_t>(INT64_MAX)) return false;
      AppendImsi(out, asSigned);
      return true;
    case qvo_shared::DisplayForm::Bsid:
      if (!isSigned && bits > static_cast<std::uint64_t>(INT64_MAX)) return false;
      AppendBsid(out, asSigned);
      return true;
    case qvo_shared::DisplayForm::Identification: AppendIdentification(out, bits); return true;
    case qvo_shared::DisplayForm::Number:
    case qvo_shared::DisplayForm::Text: break;
  }
  return false;
}

}  // namespace qvanalyze
