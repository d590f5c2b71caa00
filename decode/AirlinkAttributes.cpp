// The 3GPP2 airlink attributes (3GPP2 X.S0011-005, vendor 5535, carried in
// A11 accounting records of A.S0017) and the standard RADIUS attributes of
// RFC 2865 and RFC 2866 they come with: names, value formats, what reaches
// the sink, and the BSID's breakdown into SID, NID, cell and sector.
#include "decode/AirlinkAttributes.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "host/AttributeIds.h"

namespace {

// The big-endian word in the first four value bytes; a shorter value is
// padded with zero bytes on the right.
std::uint32_t PaddedWord(std::span<const BYTE> value) noexcept {
  if (value.size() >= 4) return LoadBigEndian<std::uint32_t>(value.data());
  std::uint32_t word = 0;
  for (std::size_t index = 0; index < 4; ++index) word = word << 8 | (index < value.size() ? value[index] : 0u);
  return word;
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

template <bool kText>
void DecodeIntegerValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row) {
  const std::uint32_t number = PaddedWord(value);
  if (row.id != nullptr) out.AddUInt32(*row.id, number);
  Print<"%s: %u\n">(out, row.name, number);
}

// SID, NID and cell identifier field are four hexadecimal characters each;
// the cell id is the field's upper 12 bits, the sector the BSID's low two
// bits. Characters the value lacks count as zero characters.
template <bool kText>
void DecodeBsidValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row) {
  constexpr std::size_t kFieldWidth = 4;
  constexpr std::size_t kBsidWidth = 3 * kFieldWidth;
  char bsid[kBsidWidth + 1] = {};
  // A whole BSID is copied at its fixed width, in two moves rather than a
  // call, and parsed where it lies: the parse then need not wait for the
  // copy's stores to reach its loads.
  const char* characters = bsid;
  if (value.size() >= kBsidWidth) {
    std::memcpy(bsid, value.data(), kBsidWidth);
    characters = reinterpret_cast<const char*>(value.data());
  } else {
    std::memcpy(bsid, value.data(), value.size());
  }

  // Each parse reads its own characters only, as on a field of its own.
  // When no field begins with white space or a sign, every character is a
  // digit position of its field and of the whole BSID, so one pass over the
  // twelve characters gives all four numbers.
  const auto plainStart = [&](std::size_t at) { return !IsWhiteSpace(characters[at]) && !IsSign(characters[at]); };
  std::int64_t number = 0;
  std::int32_t sid = 0;
  std::int32_t nid = 0;
  std::int32_t cellField = 0;
  if (plainStart(0) && plainStart(kFieldWidth) && plainStart(2 * kFieldWidth)) {
    sid = HexField(characters);
    nid = HexField(characters + kFieldWidth);
    cellField = HexField(characters + 2 * kFieldWidth);
    number = static_cast<std::int64_t>(sid) << 32 | static_cast<std::int64_t>(nid) << 16 | cellField;
  } else {
    sid = ParseHex32(characters, kFieldWidth);
    nid = ParseHex32(characters + kFieldWidth, kFieldWidth);
    cellField = ParseHex32(characters + 2 * kFieldWidth, kFieldWidth);
    number = ParseHex64(characters, kBsidWidth);
  }
  const std::int32_t cellId = (cellField >> 4) & 0xFFF;
  const auto sector = static_cast<std::int8_t>(number & 3);

  out.AddInt64(*row.id, number);
  out.AddInt32(ATTR_ID_A11_SID, sid);
  out.AddInt32(ATTR_ID_A11_NID, nid);
  out.AddInt32(ATTR_ID_A11_CELL_ID, cellId);
  out.AddInt8(ATTR_ID_A11_SECTOR, sector);
  if (out.ProducesText()) {
    Print<"%s:  %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n">(
        out, row.name, static_cast<long long>(number), bsid, static_cast<long>(sid), static_cast<long>(nid),
        static_cast<long>(cellId), static_cast<int>(sector));
  }
}

// A text value ends at its first zero byte.
template <bool kText>
void DecodeTextValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row) {
  if (!out.ProducesText()) return;
  char text[kLongestShownAirlinkValue + 1];
  std::memcpy(text, value.data(), value.size());
  text[value.size()] = '\0';
  Print<"%s: %s\n">(out, row.name, text);
}

template <bool kText>
void DecodeAddressValue(std::span<const BYTE> value, FrameOutput<kText>& out, const AirlinkAttributeRow<kText>& row) {
  if (!out.ProducesText()) return;
  const std::uint32_t address = PaddedWord(value);
  Print<"%s: %d.%d.%d.%d\n">(out, row.name, static_cast<BYTE>(address >> 24), static_cast<BYTE>(address >> 16),
                                  static_cast<BYTE>(address >> 8), static_cast<BYTE>(address));
}

// Each value decoder, for both kinds of frame output.
#define QV_VALUE_DECODER_FOR_BOTH_OUTPUTS(name)                                                             \
  template void name<false>(std::span<const BYTE>, FrameOutput<false>&, const AirlinkAttributeRow<false>&); \
  template void name<true>(std::span<const BYTE>, FrameOutput<true>&, const AirlinkAttributeRow<true>&)
QV_VALUE_DECODER_FOR_BOTH_OUTPUTS(DecodeIntegerValue);
QV_VALUE_DECODER_FOR_BOTH_OUTPUTS(DecodeBsidValue);
QV_VALUE_DECODER_FOR_BOTH_OUTPUTS(DecodeTextValue);
QV_VALUE_DECODER_FOR_BOTH_OUTPUTS(DecodeAddressValue);
#undef QV_VALUE_DECODER_FOR_BOTH_OUTPUTS

std::int32_t ParseHex32(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int32_t, std::uint32_t>(text, count);
}

std::int64_t ParseHex64(const char* text, std::size_t count) noexcept {
  return ParseHex<std::int64_t, std::uint64_t>(text, count);
}
