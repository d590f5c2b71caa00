// The extension chain after a message's fixed part. Every extension's type is
// recorded first; then its row of the table below decodes it, or the short
// form skips it, and says where the next extension begins.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "decode/Decoders.h"
#include "decode/ExtensionDecoders.h"
#include "decode/MessageFields.h"
#include "host/AttributeIds.h"

namespace {

// How an extension is decoded.
enum class ExtensionForm : std::uint8_t {
  Skipped,                   // by the short form's Length, with the banner if any
  Authentication,            // types 32, 33, 34, 40
  GeneralizedAuthentication, // type 36
  TextValue,                 // types 131, 132
  VendorSpecific,            // type 38
  SessionSpecific,           // type 39
};

struct ExtensionRow {
  std::uint8_t type;
  ExtensionForm form;
  const char* banner;             // nullptr when the extension shows none
  const char* label;              // written before the authenticator; nullptr when none
  const char* format;             // of each authenticator byte, or of the text value's line
  const std::int32_t* attribute;  // of the text value
};

constexpr std::size_t kShortHeaderSize = 2;          // Type, Length
constexpr std::size_t kGeneralizedHeaderSize = 4;    // Type, Subtype, Length (2)
constexpr std::size_t kSpiSize = 4;
constexpr std::uint8_t kMnAaaSubtype = 1;

// Type, Length, then Length bytes. When the Length claims more than the room
// left in the chain, only the two header bytes are skipped and the next
// extension is read from inside the claimed bytes.
std::size_t SkipExtension(ByteReader extension, FrameOutput& out, const ExtensionRow& row) {
  const std::size_t length = extension.PeekU8(1).value_or(0);
  const auto room = static_cast<std::ptrdiff_t>(extension.Size()) - static_cast<std::ptrdiff_t>(kShortHeaderSize);
  if (row.banner != nullptr && out.ProducesText()) out.Write(row.banner);
  return room < static_cast<std::ptrdiff_t>(length) ? kShortHeaderSize : kShortHeaderSize + length;
}

// The SPI line and the authenticator line. Bytes the chain cuts off are not
// shown.
void PrintSpiAndAuthenticator(FrameOutput& out, const ExtensionRow& row, std::span<const BYTE> spi,
                              std::span<const BYTE> authenticator) {
  out.Write("SPI:");
  out.PrintBytes(" %02x", spi);
  out.Write("\n");
  if (row.label != nullptr) out.Write(row.label);
  out.PrintBytes(row.format, authenticator);
  out.Write("\n");
}

// Types 32, 33, 34 and 40: Type, Length, SPI (4), authenticator (Length - 4).
// The SPI is always taken as present, whatever the Length says.
std::size_t DecodeAuthenticationExtension(ByteReader extension, FrameOutput& out, const ExtensionRow& row) {
  extension.Skip(1);  // type
  const std::size_t length = extension.U8().value_or(0);
  const std::size_t authenticatorSize = length > kSpiSize ? length - kSpiSize : 0;
  const std::span<const BYTE> spi = extension.BytesUpTo(kSpiSize);
  const std::span<const BYTE> authenticator = extension.BytesUpTo(authenticatorSize);
  if (out.ProducesText()) {
    out.Write(row.banner);
    PrintSpiAndAuthenticator(out, row, spi, authenticator);
  }
  // Past the chain's end when the SPI or the authenticator is cut, which ends the walk.
  return kShortHeaderSize + kSpiSize + authenticatorSize;
}

// Type 36: Type, Subtype, Length (2), SPI (4), authenticator (Length - 4).
// The authenticator's size comes from the Length's low-order byte alone.
std::size_t DecodeGeneralizedAuthenticationExtension(ByteReader extension, FrameOutput& out,
                                                     const ExtensionRow& row) {
  extension.Skip(1);  // type
  const auto subtype = extension.U8();
  const auto length = extension.U16();
  // A header cut by the chain's end leaves the type alone recorded.
  if (!subtype || !length) return extension.Size();
  const std::size_t lengthLowByte = *length & 0xFFu;
  const std::size_t authenticatorSize = lengthLowByte > kSpiSize ? lengthLowByte - kSpiSize : 0;
  const std::span<const BYTE> spi = extension.BytesUpTo(kSpiSize);
  const std::span<const BYTE> authenticator = extension.BytesUpTo(authenticatorSize);
  if (out.ProducesText()) {
    out.Write(row.banner);
    if (*subtype == kMnAaaSubtype) out.Write("\t*** MN-AAA Authentication extension ***\n");
    PrintSpiAndAuthenticator(out, row, spi, authenticator);
  }
  return kGeneralizedHeaderSize + kSpiSize + authenticatorSize;
}

// Types 131 and 132: Type, Length, then Length bytes of text, which ends at
// its first zero byte. A Length past the chain's end takes the bytes there.
std::size_t DecodeTextValueExtension(ByteReader extension, FrameOutput& out, const ExtensionRow& row) {
  extension.Skip(1);  // type
  const std::uint8_t length = extension.U8().value_or(0);
  const std::span<const BYTE> bytes = extension.BytesUpTo(length);
  std::array<char, 256> value;  // the longest text and its ending zero
  std::copy(bytes.begin(), bytes.end(), value.begin());
  value[bytes.size()] = '\0';
  if (length == 0) {
    out.AddEmpty(*row.attribute);
  } else {
    out.AddString(*row.attribute, value.data());
  }
  if (out.ProducesText()) {
    out.Write(row.banner);
    out.Text().AppendFormat(row.format, value.data());
  }
  return kShortHeaderSize + length;
}

constexpr ExtensionRow kExtensions[] = {
    {32, ExtensionForm::Authentication, "*** Mobile-Home Authentication Extension ***\n", "Authenticator:", " %x ",
     nullptr},
    {33, ExtensionForm::Authentication, "*** Mobile-Foreign Authentication Extension ***\n", "Authenticator:",
     " %x ", nullptr},
    {34, ExtensionForm::Authentication, "*** Mobile-Foreign-Home Authentication Extension ***\n", "Authenticator:",
     " %x ", nullptr},
    {36, ExtensionForm::GeneralizedAuthentication, "*** Generalized Mobile IP Authentication Extension ***\n",
     "Authenticator:", " %x ", nullptr},
    {38, ExtensionForm::VendorSpecific, nullptr, nullptr, nullptr, nullptr},
    {39, ExtensionForm::SessionSpecific, nullptr, nullptr, nullptr, nullptr},
    {40, ExtensionForm::Authentication, "*** Registration Update Authentication Extension ***\n", nullptr, "%x ",
     nullptr},
    {44, ExtensionForm::Skipped, "\n*** Mobile Node Network Access Identifier Extension ***\n", nullptr, nullptr, nullptr},
    {129, ExtensionForm::Skipped, "\n*** SKIP Firewall Traversal Extension ***\n", nullptr, nullptr, nullptr},
    {130, ExtensionForm::Skipped, "\n*** Encapsulating Delivery Style Extension ***\n", nullptr, nullptr, nullptr},
    {131, ExtensionForm::TextValue, "*** Mobile Node Network Access Identifier Extension ***\n", nullptr,
     "MN-NAI: %s\n", &ATTR_ID_MIP_MOBILE_NODE_NAI},
    {132, ExtensionForm::TextValue, "*** MN-FA Challenge Extension ***\n", nullptr, "MN-FA Challenge: %s\n",
     &ATTR_ID_MIP_MN_FA_CHALLENGE},
    {144, ExtensionForm::Skipped, "\n*** UDP Tunnel Request Extension ***\n", nullptr, nullptr, nullptr},
};

// Every other type: skipped by its Length, without text.
constexpr ExtensionRow kUnknownExtension = {0, ExtensionForm::Skipped, nullptr, nullptr, nullptr, nullptr};

// Every type's row in kExtensions, or kNoRow; built when this is compiled.
constexpr std::uint8_t kNoRow = 0xFF;
static_assert(std::size(kExtensions) < kNoRow);

constexpr std::array<std::uint8_t, 256> kExtensionRowByType = [] {
  std::array<std::uint8_t, 256> rows{};
  rows.fill(kNoRow);
  for (std::size_t index = 0; index < std::size(kExtensions); ++index) {
    rows[kExtensions[index].type] = static_cast<std::uint8_t>(index);
  }
  return rows;
}();

const ExtensionRow& FindExtension(std::uint8_t type) noexcept {
  const std::uint8_t index = kExtensionRowByType[type];
  return index == kNoRow ? kUnknownExtension : kExtensions[index];
}

// Decodes the extension at the start of `extension`, a reader from its type
// byte to the chain's end that holds at least the type and the byte after
// it, and returns how many bytes after the type byte the next extension
// begins (at least 1).
std::size_t DecodeExtension(ByteReader extension, FrameOutput& out, const ExtensionRow& row) {
  switch (row.form) {
    case ExtensionForm::Authentication:
      return DecodeAuthenticationExtension(extension, out, row);
    case ExtensionForm::GeneralizedAuthentication:
      return DecodeGeneralizedAuthenticationExtension(extension, out, row);
    case ExtensionForm::TextValue:
      return DecodeTextValueExtension(extension, out, row);
    case ExtensionForm::VendorSpecific:
      return DecodeVendorSpecificExtension(extension, out);
    case ExtensionForm::SessionSpecific:
      return DecodeSessionSpecificExtension(extension, out);
    case ExtensionForm::Skipped:
      break;
  }
  return SkipExtension(extension, out, row);
}

}  // namespace

void DecodeExtensions(const BYTE* chain, std::int32_t length, IQvoAttributeSink* sink, QvoDecodeText* text) {
  FrameOutput out(sink, text);
  ByteReader walk = PayloadReader(chain, length);
  while (const auto type = walk.PeekU8()) {
    out.AddUInt8(ATTR_ID_MIP_EXTENSION, *type);
    const ByteReader extension = walk.Rest();
    // With only the type byte left, the Length lies past the chain: the walk ends.
    if (extension.Size() < kShortHeaderSize) return;
    const std::size_t next = DecodeExtension(extension, out, FindExtension(*type));
    // A next extension at or past the chain's end ends the walk, and so does
    // a decoder that would not advance.
    if (next == 0 || !walk.Skip(next)) return;
  }
}
