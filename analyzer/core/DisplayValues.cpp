/*
 * Appends numeric attribute values to output text in readable forms: a dotted IPv4 address, an
 * IMSI or BSID padded with zeros, an identification with the time it holds. AppendDisplayValue
 * chooses by form and returns false, with nothing appended, when the value has no such form.
 * AppendAttributeDisplay takes the form from the schema, and AppendJsonDisplay adds a decimal
 * fallback for integers too large for an exact JSON number. No state is kept between calls.
 */
#include "analyzer/core/DisplayValues.h"

#include <charconv>

#include "analyzer/core/UtcTime.h"

namespace qvanalyze {

namespace {

constexpr std::int64_t kImsiLimit = 1000000000000000;  // 10^15
// 48 bits, which is the twelve hexadecimal digits AppendBsid asks for.
constexpr std::int64_t kBsidLimit = std::int64_t{1} << 48;
// NTP counts seconds from 1900; a first bit of 0 marks the era from 2036 on
// (RFC 4330, section 3).
constexpr std::int64_t kNtpToUnixSeconds = 2208988800;
constexpr std::int64_t kNtpEraSeconds = std::int64_t{1} << 32;

// 24 characters hold the longest 64-bit value, 20 digits, so to_chars cannot run out of room and
// its error code needs no check.
void AppendUnsigned(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void AppendDecimal(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Written without the C library's formatter, which would cost more than
// the rest of a JSON attribute.
void AppendIpv4Address(std::string& out, std::uint32_t address) {
  char text[16];
  char* write = text;
  // The highest byte comes first: 0xC0A80001 is written as 192.168.0.1. The longest address takes
  // 15 of the 16 characters, and no terminating zero is written.
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) *write++ = '.';
    write = std::to_chars(write, text + sizeof text, (address >> shift) & 0xFF).ptr;
  }
  out.append(text, static_cast<std::size_t>(write - text));
}

// `value` in `digits` digits of `base`, zeros first, when it lies in
// 0..limit-1; else in decimal.
void AppendInRange(std::string& out, std::int64_t value, std::int64_t limit, int base, std::size_t digits) {
  if (value < 0 || value >= limit) {
    AppendDecimal(out, value);
    return;
  }
  // The value is not negative here, so no sign upsets the padding: an IMSI of 1234 gets eleven
  // zeros before its four digits.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value, base).ptr;
  const auto length = static_cast<std::size_t>(end - text);
  if (length < digits) out.append(digits - length, '0');
  // to_chars writes the hexadecimal letters in lower case.
  for (const char* digit = text; digit != end; ++digit) out += *digit >= 'a' ? static_cast<char>(*digit - 'a' + 'A') : *digit;
}

void AppendImsi(std::string& out, std::int64_t imsi) { AppendInRange(out, imsi, kImsiLimit, 10, 15); }

void AppendBsid(std::string& out, std::int64_t bsid) { AppendInRange(out, bsid, kBsidLimit, 16, 12); }

// Sixteen hexadecimal digits, lower case here, then the same 64 bits read as an NTP timestamp:
// whole seconds in the upper half, the fraction in the lower.
void AppendIdentification(std::string& out, std::uint64_t identification) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, identification, 16).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  out += "0x";
  out.append(sizeof digits - length, '0');
  out.append(digits, length);
  const auto ntpSeconds = static_cast<std::int64_t>(identification >> 32);
  const std::uint64_t fraction = identification & 0xFFFFFFFFu;
  // 0x83AA7E80 has its first bit set and gives Unix second 0; a count of 0 has it clear, gains
  // 2^32 and gives 2085978496, in 2036.
  const std::int64_t era = (ntpSeconds & 0x80000000) != 0 ? 0 : kNtpEraSeconds;
  out += " (";
  // The fraction in 2^-32 seconds, to the nearest microsecond.
  const auto microseconds = static_cast<std::int64_t>((fraction * 1000000 + (std::uint64_t{1} << 31)) >> 32);
  AppendUtcTimestamp(out, ntpSeconds + era - kNtpToUnixSeconds, microseconds, 6);
  out += ')';
}

bool AppendAttributeDisplay(std::string& out, const RecordedAttribute& attribute) {
  return attribute.operation != SinkOperation::AddString && attribute.operation != SinkOperation::AddEmpty &&
         AppendDisplayValue(out, qvo_shared::SchemaDisplayForm(attribute.id), attribute.bits,
                            IsSignedOperation(attribute.operation));
}

bool AppendJsonDisplay(std::string& out, const RecordedAttribute& attribute) {
  if (AppendAttributeDisplay(out, attribute)) return true;
  // The call above also returns false for these two, whose `bits` must not be written as a number.
  if (attribute.operation == SinkOperation::AddString || attribute.operation == SinkOperation::AddEmpty) return false;
  const bool isSigned = IsSignedOperation(attribute.operation);
  const std::int64_t signedValue = attribute.SignedValue();
  // Negating in unsigned arithmetic keeps the lowest 64-bit value defined: its magnitude comes out
  // as 2^63, where a signed negation would overflow.
  const std::uint64_t magnitude =
      isSigned && signedValue < 0 ? 0 - static_cast<std::uint64_t>(signedValue) : attribute.bits;
  if (magnitude <= kLargestExactJsonInteger) return false;
  if (isSigned) AppendDecimal(out, signedValue);
  else AppendUnsigned(out, attribute.bits);
  return true;
}

bool AppendDisplayValue(std::string& out, qvo_shared::DisplayForm form, std::uint64_t bits, bool isSigned) {
  const auto asSigned = static_cast<std::int64_t>(bits);
  switch (form) {
    case qvo_shared::DisplayForm::Ipv4Address:
      // The cast below keeps only 32 bits, so a value outside 0..4294967295 is refused here rather
      // than shown as some other address.
      if (isSigned ? asSigned < 0 || asSigned > 0xFFFFFFFF : bits > 0xFFFFFFFF) return false;
      AppendIpv4Address(out, static_cast<std::uint32_t>(bits));
      return true;
    case qvo_shared::DisplayForm::Imsi:
      // An unsigned value this large would turn negative in `asSigned` and be written as a wrong
      // number. A value that is negative by its own type goes on, and AppendInRange writes it in
      // plain decimal.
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
