// Extension type 39, the Session Specific Extension of 3GPP2 A.S0017 (A11):
// the session's protocol type, the PCF session identifier (the key) and the
// mobile station's identity (MSID) as BCD digits.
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

// Type and Length, which is not read: the extension's end follows from the
// MSID length.
constexpr std::size_t kHeaderBytes = 2;
// The fixed fields between the key and the MSID length, not read.
constexpr std::size_t kUnreadFixedBytes = 6;

SessionFields ReadSessionFields(ByteReader& extension) noexcept {
  SessionFields fields;
  if (!extension.Skip(kHeaderBytes)) return fields;
  fields.protocolType = extension.U16();
  if (!fields.protocolType) return fields;
  fields.key = extension.U32();
  if (!fields.key || !extension.Skip(kUnreadFixedBytes)) return fields;
  const auto msidLength = extension.U8();
  if (!msidLength) return fields;
  fields.msid = extension.BytesUpTo(*msidLength);
  fields.complete = fields.msid->size() == *msidLength;
  return fields;
}

// The MSID's BCD digits as decimal text and as a number, both made in one
// pass. The first byte holds one digit in its high nibble and the odd/even
// indicator; each further byte holds two, the earlier in the low nibble.
// With an even digit count, a high nibble of 0xF is the filler that ends the
// digits. A nibble above 9 is written as its two-character decimal value.
class MsidDigits {
 public:
  // The text and the number are built in locals, which the character stores
  // cannot alias, and kept once complete.
  explicit MsidDigits(std::span<const BYTE> msid) noexcept {
    char* write = text_;
    std::uint64_t number = 0;  // wraps past 18 digits; CheckedNumber() is used then
    const auto appendDigit = [&](unsigned digit) {
      *write++ = static_cast<char>('0' + digit);
      number = number * 10 + digit;
    };
    const auto appendNibble = [&](unsigned nibble) {
      if (nibble >= 10) {
        appendDigit(1);
        nibble -= 10;
      }
      appendDigit(nibble);
    };
    if (!msid.empty()) {
      appendNibble(msid[0] >> 4);
      const bool oddDigitCount = (msid[0] & kOddIndicator) != 0;
      for (const BYTE byte : msid.subspan(1)) {
        appendNibble(byte & 0x0Fu);
        if (!oddDigitCount && byte >> 4 == kFiller) break;
        appendNibble(byte >> 4);
      }
    }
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
  static constexpr unsigned kOddIndicator = 0x08;
  static constexpr unsigned kFiller = 0x0F;
  // Two characters from the first byte and four from each further one of a
  // 255-byte MSID.
  static constexpr std::size_t kCapacity = 2 + 254 * 4;
  // Any 18 decimal digits fit a signed 64-bit value.
  static constexpr std::size_t kDigitsThatAlwaysFit = std::numeric_limits<std::int64_t>::digits10;

  std::optional<std::int64_t> CheckedNumber() const noexcept {
    std::int64_t number = 0;
    for (std::size_t index = 0; index < length_; ++index) {
      if (__builtin_mul_overflow(number, 10, &number) || __builtin_add_overflow(number, text_[index] - '0', &number)) {
        return std::nullopt;
      }
    }
    return number;
  }

  char text_[kCapacity + 1];
  std::size_t length_ = 0;
  std::uint64_t number_ = 0;
};

void ShowSessionFields(const SessionFields& fields, const MsidDigits& digits, FrameOutput& out) {
  out.Write("*** Session Specific Extension ***\n");
  if (fields.protocolType) out.Print<"Protocol: %s\n">(SessionProtocolName(*fields.protocolType));
  if (fields.key) out.Print<"PCF Session Identifier: %lu\n">(static_cast<unsigned long>(*fields.key));
  if (!fields.msid) return;
  out.Write("IMSI: ");
  out.PrintBytes<"%02x ">(*fields.msid);
  out.Print<"\nFormatted IMSI: %s\n">(digits.Text());
}

}  // namespace

void DecodeSessionSpecificExtension(ByteReader& chain, FrameOutput& out, const Protocol& /*protocol*/) {
  ByteReader extension = chain.Rest();
  const SessionFields fields = ReadSessionFields(extension);
  const MsidDigits digits(fields.msid.value_or(std::span<const BYTE>()));

  if (fields.key) out.AddUInt32(ATTR_ID_A11_PSI, *fields.key);
  // A cut MSID is shown but not reported: its number would not be the IMSI.
  if (fields.complete) {
    if (const auto imsi = digits.Number()) out.AddInt64(ATTR_ID_CDMA_IMSI, *imsi);
  }
  if (out.ProducesText()) ShowSessionFields(fields, digits, out);

  // An extension cut by the chain ends it.
  chain.SkipUpTo(fields.complete ? extension.Offset() : extension.Size());
}
