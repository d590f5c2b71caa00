// The extension chain after a message's fixed part (RFC 3344 section 3.5),
// and the extensions decoded here: the authentication extensions of RFC 3344
// and A11, the Generalized Mobile IP Authentication Extension of RFC 3012
// with its MN-AAA subtype, the Mobile Node NAI of RFC 2794 and the MN-FA
// Challenge of RFC 3012. Every extension's type is recorded first; then its
// row below decodes it, or the short form skips it, and returns the chain
// where the next extension begins.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "decode/Decoders.h"
#include "host/AttributeIds.h"
#include "host/MessageTypes.h"
#include "platform/ConstantTable.h"

namespace {

constexpr std::size_t kShortHeaderSize = 2;  // Type, Length
constexpr std::size_t kSpiSize = 4;
constexpr std::uint8_t kMnAaaSubtype = 1;

// The text of an authentication extension, each authenticator byte
// formatted by `ByteFormat`.
template <static_format::FormatString ByteFormat>
struct AuthenticationText {
  static constexpr auto kByteFormat = ByteFormat;
  std::string_view banner;
  std::string_view label;  // written before the authenticator; empty when none
};

constexpr AuthenticationText<" %x "> kMobileHomeAuthentication = {"*** Mobile-Home Authentication Extension ***\n",
                                                                  "Authenticator:"};
constexpr AuthenticationText<" %x "> kMobileForeignAuthentication = {
    "*** Mobile-Foreign Authentication Extension ***\n", "Authenticator:"};
constexpr AuthenticationText<" %x "> kForeignHomeAuthentication = {
    "*** Mobile-Foreign-Home Authentication Extension ***\n", "Authenticator:"};
constexpr AuthenticationText<"%x "> kRegistrationUpdateAuthentication = {
    "*** Registration Update Authentication Extension ***\n", ""};
constexpr AuthenticationText<" %x "> kGeneralizedAuthentication = {
    "*** Generalized Mobile IP Authentication Extension ***\n", "Authenticator:"};

// The text and attribute of a text-value extension, its line `Line` with
// the value as its %s.
template <static_format::FormatString Line>
struct TextValue {
  static constexpr auto kLine = Line;
  std::string_view banner;
  const std::int32_t* attribute;
};

constexpr TextValue<"MN-NAI: %s\n"> kMobileNodeNai = {"*** Mobile Node Network Access Identifier Extension ***\n",
                                                      &ATTR_ID_MIP_MOBILE_NODE_NAI};
constexpr TextValue<"MN-FA Challenge: %s\n"> kMnFaChallenge = {"*** MN-FA Challenge Extension ***\n",
                                                               &ATTR_ID_MIP_MN_FA_CHALLENGE};

// Type, Length, then Length bytes. When the Length claims more than the room
// left in the chain, only the two header bytes are skipped and the next
// extension is read from inside the claimed bytes. `kBanner` is shown for
// the types the module names, and is empty for every other type.
template <const std::string_view& kBanner, bool kText>
ByteReader SkipExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  chain.Skip(1);  // type
  const std::size_t length = chain.U8().value_or(0);
  if (chain.Fits(length)) chain.Skip(length);
  if (!kBanner.empty()) out.Write(kBanner);
  return chain;
}

constexpr std::string_view kNoBanner;
constexpr std::string_view kMobileNodeNaiBanner = "\n*** Mobile Node Network Access Identifier Extension ***\n";
constexpr std::string_view kSkipFirewallBanner = "\n*** SKIP Firewall Traversal Extension ***\n";
constexpr std::string_view kEncapsulatingDeliveryBanner = "\n*** Encapsulating Delivery Style Extension ***\n";
constexpr std::string_view kUdpTunnelRequestBanner = "\n*** UDP Tunnel Request Extension ***\n";

// The SPI line and the authenticator line. Bytes the chain cuts off are not
// shown.
template <const auto& kWording, bool kText>
void PrintSpiAndAuthenticator(FrameOutput<kText>& out, std::span<const BYTE> spi, std::span<const BYTE> authenticator) {
  out.Write("SPI:");
  PrintBytes<" %02x">(out, spi);
  out.Write("\n");
  out.Write(kWording.label);
  PrintBytes<kWording.kByteFormat>(out, authenticator);
  out.Write("\n");
}

// Types 32, 33, 34 and 40: Type, Length, SPI (4), authenticator (Length - 4).
// The SPI is always taken as present, whatever the Length says: the output
// is kept as hosts expect it.
template <const auto& kWording, bool kText>
ByteReader DecodeAuthenticationExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  chain.Skip(1);  // type
  const std::size_t length = chain.U8().value_or(0);
  const std::size_t authenticatorSize = length > kSpiSize ? length - kSpiSize : 0;
  const std::span<const BYTE> spi = chain.BytesUpTo(kSpiSize);
  const std::span<const BYTE> authenticator = chain.BytesUpTo(authenticatorSize);
  if (out.ProducesText()) {
    out.Write(kWording.banner);
    PrintSpiAndAuthenticator<kWording>(out, spi, authenticator);
  }
  return chain;
}

// Type 36: Type, Subtype, Length (2), SPI (4), authenticator (Length - 4).
// The authenticator's size comes from the Length's low-order byte alone: the
// output is kept as hosts expect it.
template <bool kText>
ByteReader DecodeGeneralizedAuthenticationExtension(ByteReader chain, FrameOutput<kText>& out,
                                                    const Protocol& /*protocol*/) {
  chain.Skip(1);  // type
  const auto subtype = chain.U8();
  const auto length = chain.U16();
  // A header cut by the chain's end leaves the type alone recorded.
  if (!subtype || !length) {
    chain.SkipUpTo(chain.Remaining());
    return chain;
  }
  const std::size_t lengthLowByte = *length & 0xFFu;
  const std::size_t authenticatorSize = lengthLowByte > kSpiSize ? lengthLowByte - kSpiSize : 0;
  const std::span<const BYTE> spi = chain.BytesUpTo(kSpiSize);
  const std::span<const BYTE> authenticator = chain.BytesUpTo(authenticatorSize);
  if (out.ProducesText()) {
    out.Write(kGeneralizedAuthentication.banner);
    if (*subtype == kMnAaaSubtype) out.Write("\t*** MN-AAA Authentication extension ***\n");
    PrintSpiAndAuthenticator<kGeneralizedAuthentication>(out, spi, authenticator);
  }
  return chain;
}

// Types 131 and 132: Type, Length, then Length bytes of text, which ends at
// its first zero byte. A Length past the chain's end takes the bytes there.
template <const auto& kValue, bool kText>
ByteReader DecodeTextValueExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  chain.Skip(1);  // type
  const std::uint8_t length = chain.U8().value_or(0);
  const std::span<const BYTE> bytes = chain.BytesUpTo(length);
  std::array<char, 256> value;  // the longest text and its ending zero
  std::copy(bytes.begin(), bytes.end(), value.begin());
  value[bytes.size()] = '\0';
  if (length == 0) {
    out.AddEmpty(*kValue.attribute);
  } else {
    out.AddString(*kValue.attribute, value.data());
  }
  if (out.ProducesText()) {
    out.Write(kValue.banner);
    Print<kValue.kLine>(out, value.data());
  }
  return chain;
}

template <bool kText>
struct ExtensionRow {
  std::uint8_t key;  // the extension type
  Decoder<kText> decode;
};

template <bool kText>
constexpr auto kExtensions = MakeConstantTable<ExtensionRow<kText>>({
    {extension_type::kMobileHomeAuthentication, DecodeAuthenticationExtension<kMobileHomeAuthentication, kText>},
    {extension_type::kMobileForeignAuthentication, DecodeAuthenticationExtension<kMobileForeignAuthentication, kText>},
    {extension_type::kForeignHomeAuthentication, DecodeAuthenticationExtension<kForeignHomeAuthentication, kText>},
    {extension_type::kGeneralizedAuthentication, DecodeGeneralizedAuthenticationExtension<kText>},
    {extension_type::kCriticalVendorSpecific, DecodeVendorSpecificExtension<kText>},
    {extension_type::kSessionSpecific, DecodeSessionSpecificExtension<kText>},
    {extension_type::kRegistrationUpdateAuthentication,
     DecodeAuthenticationExtension<kRegistrationUpdateAuthentication, kText>},
    {extension_type::kMobileNodeNaiOldNumber, SkipExtension<kMobileNodeNaiBanner, kText>},
    {extension_type::kSkipFirewallTraversal, SkipExtension<kSkipFirewallBanner, kText>},
    {extension_type::kEncapsulatingDeliveryStyle, SkipExtension<kEncapsulatingDeliveryBanner, kText>},
    {extension_type::kMobileNodeNai, DecodeTextValueExtension<kMobileNodeNai, kText>},
    {extension_type::kMnFaChallenge, DecodeTextValueExtension<kMnFaChallenge, kText>},
    {extension_type::kUdpTunnelRequest, SkipExtension<kUdpTunnelRequestBanner, kText>},
});

// Every other type: skipped by its Length, without text.
template <bool kText>
constexpr ExtensionRow<kText> kUnknownExtension = {0, SkipExtension<kNoBanner, kText>};

}  // namespace

template <bool kText>
ByteReader DecodeExtensions(ByteReader chain, FrameOutput<kText>& out, const Protocol& protocol) {
  // Tested by its size rather than through PeekU8's optional, which the
  // compiler keeps poorly in a loop's registers.
  while (chain.Remaining() > 0) {
    const std::uint8_t type = *chain.PeekU8();
    out.AddUInt8(ATTR_ID_MIP_EXTENSION, type);
    // With only the type byte left, the Length lies past the chain: the walk ends.
    if (chain.Remaining() < kShortHeaderSize) break;
    const std::size_t before = chain.Remaining();
    const ExtensionRow<kText>* row = kExtensions<kText>.Find(type);
    chain = (row != nullptr ? *row : kUnknownExtension<kText>).decode(chain, out, protocol);
    // A decoder that would not advance ends the walk.
    if (chain.Remaining() == before) break;
  }
  return chain;
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeExtensions);
