#include "decode/AirlinkAttributes.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "host/AttributeIds.h"

namespace {

constexpr std::uint8_t kVendorSpecific = AirlinkAttributeCatalogue::kVendorSpecificType;
constexpr std::uint8_t kBsidVendorType = 10;

using enum AirlinkValueFormat;

constexpr AirlinkAttributeCatalogue::Rows kAirlinkAttributeTable = {{
    {"Serving PCF", kVendorSpecific, 9, 4, IPv4Address},
    {"BSID", kVendorSpecific, kBsidVendorType, 12, Text},
    {"User Zone", kVendorSpecific, 11, 4, Integer},
    {"Forward Mux Option", kVendorSpecific, 12, 4, Integer},
    {"Reverse Mux Option", kVendorSpecific, 13, 4, Integer},
    {"Forward Fundamental Rate", kVendorSpecific, 14, 4, Integer},
    {"Reverse Fundamental Rate", kVendorSpecific, 15, 4, Integer},
    {"Service Option", kVendorSpecific, 16, 4, Integer},
    {"Forward Traffic Type", kVendorSpecific, 17, 4, Integer},
    {"Reverse Traffic Type", kVendorSpecific, 18, 4, Integer},
    {"Fundamental Frame Size", kVendorSpecific, 19, 4, Integer},
    {"Forward Fundamental RC", kVendorSpecific, 20, 4, Integer},
    {"Reverse Fundamental RC", kVendorSpecific, 21, 4, Integer},
    {"SDB Octet Count", kVendorSpecific, 31, 4, Integer},
    {"SDB Octet Count", kVendorSpecific, 32, 4, Integer},
    {"Airlink QOS", kVendorSpecific, 39, 4, Integer},
    {"Airlink Record Type", kVendorSpecific, 40, 4, Integer},
    {"PCF Session ID", kVendorSpecific, 41, 4, Integer},
    {"Sequence Number", kVendorSpecific, 42, 4, Integer},
    {"Mobile Orig/Term Indicator", kVendorSpecific, 45, 4, Integer},
    {"MSID", 31, 0, 15, Text},
    {"Active Connection Time (sec)", 46, 0, 4, Integer},
}};

constexpr AirlinkAttributeCatalogue kAirlinkAttributeCatalogue(kAirlinkAttributeTable);

// The Integer values the host keeps, chosen by vendor type. A standard
// attribute has vendor type 0, so its row also names the attribute it is for.
struct ReportedInteger {
  std::uint8_t vendorType;
  const std::int32_t* id;
  const char* nameContains;  // nullptr: any row of the vendor type
};

constexpr ReportedInteger kReportedIntegers[] = {
    {0, &ATTR_ID_CONN_DURATION, "Active Connection Time"},
    {11, &ATTR_ID_CDMA_USERZONE, nullptr},
    {16, &ATTR_ID_A11_CDMA_SERVICE_OPTION, nullptr},
    {20, &ATTR_ID_A11_CDMA_FOR_RC_FCH, nullptr},
    {21, &ATTR_ID_A11_CDMA_REV_RC_FCH, nullptr},
    {39, &ATTR_ID_CDMA_QOS, nullptr},
    {40, &ATTR_ID_CDMA_A11_RECTYPE, nullptr},
    {42, &ATTR_ID_CDMA_A11_SEQNUM, nullptr},
};

// For every row in table order, the identifier its Integer value is reported
// under, or nullptr; matched against the names once, when this is compiled.
using ReportedIds = std::array<const std::int32_t*, kAirlinkAttributeCount>;

consteval ReportedIds ReportedIntegerIds() {
  ReportedIds ids{};
  for (std::size_t index = 0; index < kAirlinkAttributeCount; ++index) {
    const AirlinkAttributeInfo& row = kAirlinkAttributeCatalogue.Row(index);
    if (row.format != Integer) continue;
    for (const ReportedInteger& reported : kReportedIntegers) {
      if (reported.vendorType != row.vendorType) continue;
      if (reported.nameContains == nullptr ||
          std::string_view(row.name).find(reported.nameContains) != std::string_view::npos) {
        ids[index] = reported.id;
        break;
      }
    }
  }
  return ids;
}

constexpr ReportedIds kReportedIntegerIds = ReportedIntegerIds();

// The longest value shown: a value was once copied into a 255-byte buffer
// whose last byte stayed zero, and a value is still cut where it was.
constexpr std::size_t kLongestShownValue = 254;

// The big-endian word in the first four value bytes; a shorter value is
// padded with zero bytes on the right.
std::uint32_t PaddedWord(std::span<const BYTE> value) noexcept {
  if (value.size() >= 4) return LoadBigEndian<std::uint32_t>(value.data());
  std::uint32_t word = 0;
  for (std::size_t index = 0; index < 4; ++index) word = word << 8 | (index < value.size() ? value[index] : 0u);
  return word;
}

void DecodeIntegerValue(std::size_t rowIndex, std::span<const BYTE> value, FrameOutput& out) {
  const std::uint32_t number = PaddedWord(value);
  if (const std::int32_t* id = kReportedIntegerIds[rowIndex]) out.AddUInt32(*id, number);
  if (out.ProducesText()) out.Print("%s: %u\n", kAirlinkAttributeCatalogue.Row(rowIndex).name, number);
}

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsWhiteSpace(char character) noexcept {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

constexpr bool IsSign(char character) noexcept { return character == '-' || character == '+'; }

// What each character counts as a hexadecimal digit: 0 to 15 for the
// digits, 0 for every other character.
constexpr std::array<std::uint8_t, 256> kHexDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t digit = 0; digit < 10; ++digit) values[std::size_t{'0'} + digit] = digit;
  for (std::uint8_t digit = 0; digit < 6; ++digit) {
    values[std::size_t{'A'} + digit] = static_cast<std::uint8_t>(10 + digit);
    values[std::size_t{'a'} + digit] = static_cast<std::uint8_t>(10 + digit);
  }
  return values;
}();

// Four characters that are all digit positions, as a number.
std::int32_t HexField(const char* field) noexcept {
  const auto digit = [&](std::size_t at) { return kHexDigitValues[static_cast<unsigned char>(field[at])]; };
  return digit(0) << 12 | digit(1) << 8 | digit(2) << 4 | digit(3);
}

// SID, NID and cell identifier field are four hexadecimal characters each;
// the cell id is the field's upper 12 bits, the sector the BSID's low two
// bits. Characters the value lacks count as zero characters.
void DecodeBsid(const char* name, std::span<const BYTE> value, FrameOutput& out) {
  constexpr std::size_t kFieldWidth = 4;
  constexpr std::size_t kBsidWidth = 3 * kFieldWidth;
  char bsid[kBsidWidth + 1] = {};
  std::memcpy(bsid, value.data(), std::min(value.size(), kBsidWidth));

  // Each parse reads its own characters only, as on a field of its own.
  // When no field begins with white space or a sign, every character is a
  // digit position of its field and of the whole BSID, so one pass over the
  // twelve characters gives all four numbers.
  const auto plainStart = [&](std::size_t at) { return !IsWhiteSpace(bsid[at]) && !IsSign(bsid[at]); };
  std::int64_t number = 0;
  std::int32_t sid = 0;
  std::int32_t nid = 0;
  std::int32_t cellField = 0;
  if (plainStart(0) && plainStart(kFieldWidth) && plainStart(2 * kFieldWidth)) {
    sid = HexField(bsid);
    nid = HexField(bsid + kFieldWidth);
    cellField = HexField(bsid + 2 * kFieldWidth);
    number = static_cast<std::int64_t>(sid) << 32 | static_cast<std::int64_t>(nid) << 16 | cellField;
  } else {
    sid = ParseHex32(bsid, kFieldWidth);
    nid = ParseHex32(bsid + kFieldWidth, kFieldWidth);
    cellField = ParseHex32(bsid + 2 * kFieldWidth, kFieldWidth);
    number = ParseHex64(bsid, kBsidWidth);
  }
  const std::int32_t cellId = (cellField >> 4) & 0xFFF;
  const auto sector = static_cast<std::int8_t>(number & 3);

  out.AddInt64(ATTR_ID_CDMA_BSID, number);
  out.AddInt32(ATTR_ID_A11_SID, sid);
  out.AddInt32(ATTR_ID_A11_NID, nid);
  out.AddInt32(ATTR_ID_A11_CELL_ID, cellId);
  out.AddInt8(ATTR_ID_A11_SECTOR, sector);
  if (out.ProducesText()) {
    out.PrintRowFormat("%s:  %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n", name,
                            static_cast<long long>(number), bsid, static_cast<long>(sid), static_cast<long>(nid),
                            static_cast<long>(cellId), static_cast<int>(sector));
  }
}

// A text value ends at its first zero byte.
void DecodeTextValue(std::size_t rowIndex, std::span<const BYTE> value, FrameOutput& out) {
  const AirlinkAttributeInfo& row = kAirlinkAttributeCatalogue.Row(rowIndex);
  if (row.vendorType == kBsidVendorType) {
    DecodeBsid(row.name, value, out);
    return;
  }
  if (!out.ProducesText()) return;
  char text[kLongestShownValue + 1];
  std::memcpy(text, value.data(), value.size());
  text[value.size()] = '\0';
  out.Print("%s: %s\n", row.name, text);
}

void DecodeAddressValue(std::size_t rowIndex, std::span<const BYTE> value, FrameOutput& out) {
  if (!out.ProducesText()) return;
  const std::uint32_t address = PaddedWord(value);
  out.Print("%s: %d.%d.%d.%d\n", kAirlinkAttributeCatalogue.Row(rowIndex).name, static_cast<int>(address >> 24),
            static_cast<int>(address >> 16 & 0xFF), static_cast<int>(address >> 8 & 0xFF),
            static_cast<int>(address & 0xFF));
}

// By the row's format.
void DecodeValue(std::size_t rowIndex, std::span<const BYTE> value, FrameOutput& out) {
  switch (kAirlinkAttributeCatalogue.Row(rowIndex).format) {
    case Integer:
      DecodeIntegerValue(rowIndex, value, out);
      return;
    case Text:
      DecodeTextValue(rowIndex, value, out);
      return;
    case IPv4Address:
      DecodeAddressValue(rowIndex, value, out);
      return;
  }
}

template <typename Result, typename Unsigned>
Result ParseHex(const char* text, std::size_t count) noexcept {
  const char* const end = text + count;
  const char* next = text;
  while (next != end && IsWhiteSpace(*next)) ++next;
  const bool negative = next != end && *next == '-';
  if (next != end && IsSign(*next)) ++next;
  Unsigned value = 0;
  for (; next != end; ++next) {
    value = static_cast<Unsigned>(value * 16u + kHexDigitValues[static_cast<unsigned char>(*next)]);
  }
  return static_cast<Result>(negative ? static_cast<Unsigned>(0u - value) : value);
}

}  // namespace

const AirlinkAttributeInfo* FindAirlinkAttribute(std::uint8_t type, std::uint8_t vendorType) noexcept {
  const auto index = kAirlinkAttributeCatalogue.FindIndex(type, vendorType);
  return index ? &kAirlinkAttributeCatalogue.Row(*index) : nullptr;
}

bool DecodeAirlinkAttribute(ByteReader& value, FrameOutput& out, std::uint8_t type, std::uint8_t vendorType,
                            std::uint16_t length) {
  constexpr std::uint16_t kHeaderBytes = 2;
  const auto index = kAirlinkAttributeCatalogue.FindIndex(type, vendorType);
  if (!index || length < kHeaderBytes) return false;

  // A value longer than that can only come from a caller's 16-bit length;
  // its bytes past it are stepped over unseen.
  const std::span<const BYTE> bytes = value.BytesUpTo(length - kHeaderBytes);
  const std::span<const BYTE> shown = bytes.first(std::min(bytes.size(), kLongestShownValue));
  DecodeValue(*index, shown, out);
  return true;
}

std::int32_t ParseHex32(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int32_t, std::uint32_t>(text, count);
}

std::int64_t ParseHex64(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int64_t, std::uint64_t>(text, count);
}
