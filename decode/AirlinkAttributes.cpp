#include "decode/AirlinkAttributes.h"

#include <cstring>
#include <span>

#include "host/AttributeIds.h"

namespace {

constexpr std::uint8_t kVendorSpecific = 26;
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
static_assert(kAirlinkAttributeCatalogue.HasDistinctKeys(), "every airlink attribute has a key of its own");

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

const std::int32_t* ReportedIntegerId(const AirlinkAttributeInfo& row) noexcept {
  for (const ReportedInteger& reported : kReportedIntegers) {
    if (reported.vendorType != row.vendorType) continue;
    if (reported.nameContains == nullptr || std::strstr(row.name, reported.nameContains) != nullptr) {
      return reported.id;
    }
  }
  return nullptr;
}

// A value copied into a zero-filled buffer: the bytes past the value read as
// zero, and the last byte always stays zero, so the value is a terminated text.
using ValueBuffer = std::array<BYTE, 255>;

const char* AsText(const BYTE* bytes) noexcept { return reinterpret_cast<const char*>(bytes); }

void DecodeIntegerValue(const AirlinkAttributeInfo& row, const ValueBuffer& value, FrameOutput& out) {
  const std::uint32_t number = static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
                               static_cast<std::uint32_t>(value[2]) << 8 | value[3];
  if (const std::int32_t* id = ReportedIntegerId(row)) out.AddUInt32(*id, number);
  out.Print("%u\n", number);
}

// SID, NID and cell identifier field are four hexadecimal characters each;
// the cell id is the field's upper 12 bits, the sector the BSID's low two bits.
void DecodeBsid(const ValueBuffer& value, FrameOutput& out) {
  constexpr std::size_t kFieldWidth = 4;
  constexpr std::size_t kBsidWidth = 3 * kFieldWidth;
  char sidField[kFieldWidth + 1] = {};
  char nidField[kFieldWidth + 1] = {};
  char cellField[kFieldWidth + 1] = {};
  char wholeBsid[kBsidWidth + 1] = {};
  std::memcpy(sidField, value.data(), kFieldWidth);
  std::memcpy(nidField, value.data() + kFieldWidth, kFieldWidth);
  std::memcpy(cellField, value.data() + 2 * kFieldWidth, kFieldWidth);
  std::memcpy(wholeBsid, value.data(), kBsidWidth);

  const std::int32_t sid = ParseHex32(sidField, kFieldWidth);
  const std::int32_t nid = ParseHex32(nidField, kFieldWidth);
  const std::int32_t cellId = (ParseHex32(cellField, kFieldWidth) >> 4) & 0xFFF;
  const std::int64_t bsid = ParseHex64(wholeBsid, kBsidWidth);
  const auto sector = static_cast<std::int8_t>(bsid & 3);

  out.AddInt64(ATTR_ID_CDMA_BSID, bsid);
  out.AddInt32(ATTR_ID_A11_SID, sid);
  out.AddInt32(ATTR_ID_A11_NID, nid);
  out.AddInt32(ATTR_ID_A11_CELL_ID, cellId);
  out.AddInt8(ATTR_ID_A11_SECTOR, sector);
  if (out.ProducesText()) {
    out.Text().AppendFormat(" %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n",
                            static_cast<long long>(bsid), wholeBsid, static_cast<long>(sid), static_cast<long>(nid),
                            static_cast<long>(cellId), static_cast<int>(sector));
  }
}

void DecodeTextValue(const AirlinkAttributeInfo& row, const ValueBuffer& value, FrameOutput& out) {
  if (row.vendorType == kBsidVendorType) {
    DecodeBsid(value, out);
    return;
  }
  out.Print("%s\n", AsText(value.data()));
}

void DecodeAddressValue(const AirlinkAttributeInfo& /*row*/, const ValueBuffer& value, FrameOutput& out) {
  out.Print("%d.%d.%d.%d\n", value[0], value[1], value[2], value[3]);
}

using ValueDecoder = void (*)(const AirlinkAttributeInfo&, const ValueBuffer&, FrameOutput&);

// Indexed by AirlinkValueFormat.
constexpr ValueDecoder kValueDecoders[] = {DecodeIntegerValue, DecodeTextValue, DecodeAddressValue};
static_assert(static_cast<std::size_t>(IPv4Address) + 1 == std::size(kValueDecoders));

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsWhiteSpace(char character) noexcept {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

template <typename Result, typename Unsigned>
Result ParseHex(const char* text, std::size_t count) noexcept {
  const char* const end = text + count;
  const char* next = text;
  while (next != end && IsWhiteSpace(*next)) ++next;
  const bool negative = next != end && *next == '-';
  if (next != end && (*next == '-' || *next == '+')) ++next;
  Unsigned value = 0;
  for (; next != end; ++next) {
    const char digit = *next;
    Unsigned digitValue = 0;
    if (digit >= '0' && digit <= '9') digitValue = static_cast<Unsigned>(digit - '0');
    else if (digit >= 'A' && digit <= 'F') digitValue = static_cast<Unsigned>(digit - 'A' + 10);
    else if (digit >= 'a' && digit <= 'f') digitValue = static_cast<Unsigned>(digit - 'a' + 10);
    value = static_cast<Unsigned>(value * 16u + digitValue);
  }
  return static_cast<Result>(negative ? static_cast<Unsigned>(0u - value) : value);
}

}  // namespace

const AirlinkAttributeInfo* FindAirlinkAttribute(std::uint8_t type, std::uint8_t vendorType) noexcept {
  return kAirlinkAttributeCatalogue.Find(AirlinkAttributeKey(type, vendorType));
}

void DecodeAirlinkAttribute(ByteReader& value, std::uint8_t type, std::uint8_t vendorType, std::uint16_t length,
                            FrameOutput& out, bool& known) {
  constexpr std::uint16_t kHeaderBytes = 2;
  const AirlinkAttributeInfo* row = FindAirlinkAttribute(type, vendorType);
  known = row != nullptr && length >= kHeaderBytes;
  if (!known) return;

  // A value longer than the buffer can only come from a caller's 16-bit
  // length; its bytes past the buffer are stepped over unseen.
  const std::span<const BYTE> bytes = value.BytesUpTo(length - kHeaderBytes);
  ValueBuffer buffer{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size() - 1), buffer.begin());

  out.Print("%s: ", row->name);
  kValueDecoders[static_cast<std::size_t>(row->format)](*row, buffer, out);
}

std::int32_t ParseHex32(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int32_t, std::uint32_t>(text, count);
}

std::int64_t ParseHex64(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int64_t, std::uint64_t>(text, count);
}
