// Extension type 38, the Critical Vendor/Organization Specific Extension of
// RFC 3115, as 3GPP2 A.S0017 (A11) fills it: an application type and sub
// type, then accounting data, a mobility event, a data-available indication
// or the previous and current access network identifiers.

#include "decode/Decoders.h"
#include "host/AttributeIds.h"
#include "platform/ConstantTable.h"

namespace {

// Type and reserved byte, then the 16-bit Length, which counts the bytes after it.
constexpr std::size_t kLengthFieldOffset = 2;
constexpr std::size_t kLengthFieldEnd = 4;
constexpr std::size_t kVendorIdentifierBytes = 4;
constexpr std::uint8_t kIdentifierForm = 1;

// The bytes the Length counts, cut to the chain, which steps past them;
// without a complete Length field none, and the chain steps to its end.
ByteReader TakeCountedBytes(ByteReader& chain) noexcept {
  const auto header = chain.Bytes(kLengthFieldEnd);
  if (!header) {
    chain.SkipUpTo(chain.Remaining());
    return {};
  }
  return chain.SubUpTo(LoadBigEndian<std::uint16_t>(header->data() + kLengthFieldOffset));
}

template <bool kText>
ByteReader DecodeMobilityEvent(ByteReader data, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  out.AddInt8(ATTR_ID_MOB_EVENT_INDICATOR, 1);
  out.Write("Mobility Event\n");
  return data;
}

template <bool kText>
ByteReader DecodeDataAvailable(ByteReader data, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  out.Write("Data Available\n");
  return data;
}

// The previous and current access network identifiers; one that does not lie
// wholly inside the extension counts as 0, and 0 is not reported.
template <bool kText>
ByteReader DecodeAccessNetworkIdentifiers(ByteReader data, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  const auto subType = data.U8();
  if (subType == kIdentifierForm) {
    const std::uint32_t panid = data.U32().value_or(0);
    const std::uint32_t canid = data.U32().value_or(0);
    if (panid != 0) out.AddUInt32(ATTR_ID_A11_PANID, panid);
    if (canid != 0) out.AddUInt32(ATTR_ID_A11_CANID, canid);
  }
  out.Write("Access Network Identifiers\n");
  return data;
}

// Each application's data starts at its sub type byte.
template <bool kText>
struct ApplicationRow {
  std::uint8_t key;  // the application type
  Decoder<kText> decode;
};

template <bool kText>
constexpr auto kApplications = MakeConstantTable<ApplicationRow<kText>>({
    {1, DecodeAccountingRecords<kText>},
    {2, DecodeMobilityEvent<kText>},
    {3, DecodeDataAvailable<kText>},
    {4, DecodeAccessNetworkIdentifiers<kText>},
});

// The fields after the Length, as far as the extension holds them.
template <bool kText>
void DecodeVendorSpecificFields(ByteReader& extension, FrameOutput<kText>& out, const Protocol& protocol) {
  const auto vendor = extension.Bytes(kVendorIdentifierBytes);
  if (!vendor) return;
  Print<"3GPP2 Vendor ID: %02x %02x %02x %02x\n">(out, (*vendor)[0], (*vendor)[1], (*vendor)[2], (*vendor)[3]);

  // The application type, then the sub type where each application's data starts.
  if (!extension.Fits(2)) return;
  const std::uint8_t applicationType = *extension.U8();
  if (const ApplicationRow<kText>* row = kApplications<kText>.Find(applicationType)) {
    row->decode(extension, out, protocol);
  }
}

}  // namespace

template <bool kText>
ByteReader DecodeVendorSpecificExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& protocol) {
  out.Write("*** Vendor/Organization Specific Extension ***\n");
  ByteReader extension = TakeCountedBytes(chain);
  DecodeVendorSpecificFields(extension, out, protocol);
  out.Write("\n");
  return chain;
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeVendorSpecificExtension);
