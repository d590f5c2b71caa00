// Extension type 39, the Session Specific Extension of 3GPP2 A.S0017 (A11):
// the session's protocol type, the PCF session identifier (the key) and the
// mobile station's identity (MSID) as BCD digits.
#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>

#include "decode/Decoders.h"
#include "host/AttributeIds.h"
#include "platform/ConstantTable.h"

namespace {

struct SessionProtocolRow {
  std::uint16_t key;  // the protocol type
  const char* name;
};

// A protocol type without a row is shown as the first.
constexpr auto kSessionProtocolTable = MakeConstantTable<SessionProtocolRow>({
    {0x880B, "PPP"},
    {0x8881, "Unstructured Byte Stream"},
});

const char* SessionProtocolName(std::uint16_t protocolType) noexcept {
  const SessionProtocolRow* row = kSessionProtocolTable.Find(protocolType);
  return (row != nullptr ? *row : kSessionProtocolTable[0]).name;
}

// The fields in wire order, each only when it and all before it lie inside
// the area.
struct SessionFields {
  std::optional<std::uint16_t> protocolType;
  std::optional<std::uint32_t> key;           // the PCF session identifier
  std::optional<std::span<const BYTE>> msid;  // cut to the bytes the area holds
  bool complete = false;                      // the MSID has every byte its length gives
};

// The fixed fields, from the type byte: Type and Length, which is not read
// (the extension's end follows from the MSID length), the protocol type,
// the key, six bytes not read, and the MSID length.
constexpr std::size_t kProtocolTypeOffset = 2;
constexpr std::size_t kKeyOffset = kProtocolTypeOffset + sizeof(std::uint16_t);
constexpr std::size_t kKeyEnd = kKeyOffset + sizeof(std::uint32_t);
constexpr std::size_t kMsidLengthOffset = 14;
constexpr std::size_t kFixedBytes = 15;

// The fixed fields are taken in one read, as far as the area holds them;
// each field is then present when its bytes are.
SessionFields ReadSessionFields(ByteReader& extension) noexcept {
  SessionFields fields;
  const std::span<const BYTE> fixed = extension.BytesUpTo(kFixedBytes);
  if (fixed.size() < kKeyOffset) return fields;
  fields.protocolType = LoadBigEndian<std::uint16_t>(fixed.data() + kProtocolTypeOffset);
  if (fixed.size() < kKeyEnd) return fields;
  fields.key = LoadBigEndian<std::uint32_t>(fixed.data() + kKeyOffset);
  if (fixed.size() < kFixedBytes) return fields;
  const std::uint8_t msidLength = fixed[kMsidLengthOffset];
  fields.msid = extension.BytesUpTo(msidLength);
  fields.complete = fields.msid->size() == msidLength;
  return fields;
}

// The decimal text of a nibble (a nibble above 9 gives two characters),
// or of a byte's two nibbles, the low one first, with the number the text
// reads as. Stored four characters wide, so that each is copied in one move.
struct DigitText {
  char characters[4];
  std::uint8_t length;
  std::uint16_t value;
};

constexpr DigitText NibbleDigits(unsigned nibble) noexcept {
  DigitText digits{};
  if (nibble >= 10) digits.characters[digits.length++] = '1';
  digits.characters[digits.length++] = static_cast<char>('0' + nibble % 10);
  digits.value = static_cast<std::uint16_t>(nibble);  // "1x" reads as 10 + x
  return digits;
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// The number that `number`'s digits followed by those of `digits` read as.
constexpr std::uint64_t AppendDigits(std::uint64_t number, const DigitText& digits) noexcept {
  return number * kPowersOfTen[digits.length] + digits.value;
}

constexpr auto kNibbleDigits = [] {
  std::array<DigitText, 16> table{};
  for (unsigned nibble = 0; nibble < table.size(); ++nibble) table[nibble] = NibbleDigits(nibble);
  return table;
}();

// A byte of two MSID digits, the earlier in the low nibble, looked up whole.
constexpr auto kByteDigits = [] {
  std::array<DigitText, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte) {
    const DigitText& earlier = kNibbleDigits[byte & 0x0Fu];
    const DigitText& later = kNibbleDigits[byte >> 4];
    DigitText& digits = table[byte];
    for (const DigitText* part : {&earlier, &later}) {
      for (std::uint8_t index = 0; index < part->length; ++index) {
        digits.characters[digits.length++] = part->characters[index];
      }
    }
    digits.value = static_cast<std::uint16_t>(AppendDigits(earlier.value, later));
  }
  return table;
}();

constexpr unsigned kOddIndicator = 0x08;
constexpr unsigned kFiller = 0x0F;

// Calls `append` with the DigitText of each run of the MSID's BCD digits, in
// order. The first byte holds one digit in its high nibble and the odd/even
// indicator; each further byte holds two, the earlier in the low nibble.
// With an even digit count, a high nibble of 0xF is the filler that ends the
// digits. A nibble above 9 is written as its two-character decimal value.
template <typename Append>
[[gnu::always_inline]] inline void ForEachMsidDigitRun(std::span<const BYTE> msid, Append append) noexcept {
  if (msid.empty()) return;
  append(kNibbleDigits[msid[0] >> 4]);
  const bool oddDigitCount = (msid[0] & kOddIndicator) != 0;
  for (const BYTE byte : msid.subspan(1)) {
    if (!oddDigitCount && byte >> 4 == kFiller) {
      append(kNibbleDigits[byte & 0x0Fu]);
      return;
    }
    append(kByteDigits[byte]);
  }
}

// Any 18 decimal digits fit a signed 64-bit value.
constexpr std::size_t kDigitsThatAlwaysFit = std::numeric_limits<std::int64_t>::digits10;

// The MSID's digits as decimal text and as a number, both made in one pass.
class MsidDigits {
 public:
  // The text and the number are built in locals, which the character stores
  // cannot alias, and kept once complete.
  explicit MsidDigits(std::span<const BYTE> msid) noexcept {
    char* write = text_;
    std::uint64_t number = 0;  // wraps past 18 digits; CheckedNumber() is used then
    ForEachMsidDigitRun(msid, [&](const DigitText& digits) {
      std::memcpy(write, digits.characters, sizeof digits.characters);
      write += digits.length;
      number = AppendDigits(number, digits);
    });
    *write = '\0';
    length_ = static_cast<std::size_t>(write - text_);
    number_ = number;
  }

  const char* Text() const noexcept { return text_; }

  // The digits as a decimal number; none without digits or when the number
  // does not fit a signed 64-bit value.
  std::optional<std::int64_t> Number() const noexcept {
    if (length_ == 0) return std::nullopt;
    if (length_ <= kDigitsThatAlwaysFit) return static_cast<std::int64_t>(number_);
    return CheckedNumber();
  }

 private:
  // Two characters from the first byte and four from each further one of a
  // 255-byte MSID.
  static constexpr std::size_t kCapacity = 2 + 254 * 4;
  // The last copy of four characters may reach three past the digits.
  static constexpr std::size_t kCopySlack = 3;

  std::optional<std::int64_t> CheckedNumber() const noexcept {
    std::int64_t number = 0;
    for (std::size_t index = 0; index < length_; ++index) {
      if (__builtin_mul_overflow(number, 10, &number) || __builtin_add_overflow(number, text_[index] - '0', &number)) {
        return std::nullopt;
      }
    }
    return number;
  }

  char text_[kCapacity + kCopySlack + 1];
  std::size_t length_ = 0;
  std::uint64_t number_ = 0;
};

// The number of an MSID of more digits than always fit, from its text. Kept
// apart, so that the usual MSID needs no room for text.
[[gnu::cold, gnu::noinline]] std::optional<std::int64_t> LongMsidNumber(std::span<const BYTE> msid) noexcept {
  return MsidDigits(msid).Number();
}

// The MSID's digits as a number, as MsidDigits::Number() gives it, for a
// frame without text: the digits are only counted and added up, and their
// text is made only for a number too long to be sure to fit.
std::optional<std::int64_t> MsidNumber(std::span<const BYTE> msid) noexcept {
  std::size_t length = 0;
  std::uint64_t number = 0;
  ForEachMsidDigitRun(msid, [&](const DigitText& digits) {
    length += digits.length;
    number = AppendDigits(number, digits);
  });
  if (length == 0) return std::nullopt;
  if (length <= kDigitsThatAlwaysFit) return static_cast<std::int64_t>(number);
  return LongMsidNumber(msid);
}

template <bool kText>
void ReportImsi(std::optional<std::int64_t> imsi, FrameOutput<kText>& out) {
  if (imsi) out.AddInt64(ATTR_ID_CDMA_IMSI, *imsi);
}

template <bool kText>
void ShowSessionFields(const SessionFields& fields, const MsidDigits& digits, FrameOutput<kText>& out) {
  out.Write("*** Session Specific Extension ***\n");
  if (fields.protocolType) Print<"Protocol: %s\n">(out, SessionProtocolName(*fields.protocolType));
  if (fields.key) Print<"PCF Session Identifier: %lu\n">(out, static_cast<unsigned long>(*fields.key));
  if (!fields.msid) return;
  out.Write("IMSI: ");
  PrintBytes<"%02x ">(out, *fields.msid);
  Print<"\nFormatted IMSI: %s\n">(out, digits.Text());
}

}  // namespace

template <bool kText>
ByteReader DecodeSessionSpecificExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  ByteReader extension = chain;
  const SessionFields fields = ReadSessionFields(extension);
  const std::span<const BYTE> msid = fields.msid.value_or(std::span<const BYTE>());

  if (fields.key) out.AddUInt32(ATTR_ID_A11_PSI, *fields.key);
  // A cut MSID is shown but not reported: its number would not be the IMSI.
  if constexpr (kText) {
    const MsidDigits digits(msid);
    if (fields.complete) ReportImsi(digits.Number(), out);
    ShowSessionFields(fields, digits, out);
  } else {
    if (fields.complete) ReportImsi(MsidNumber(msid), out);
  }

  // An extension cut by the chain ends it.
  if (!fields.complete) extension.SkipUpTo(extension.Remaining());
  return extension;
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeSessionSpecificExtension);
