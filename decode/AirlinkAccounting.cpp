// The accounting data of a 3GPP2 vendor-specific extension: airlink records
// of 3GPP2 A.S0017 made of RADIUS attributes (RFC 2865): the 3GPP2
// sub-attributes of the vendor-specific attribute 26, and the standard
// attributes 31 (Calling-Station-Id, the MSID) and 46 (Acct-Session-Time).
#include <cstddef>

#include "decode/AirlinkAttributes.h"
#include "decode/Decoders.h"
#include "platform/ConstantTable.h"

namespace {

constexpr std::uint8_t kRadiusForm = 1;
constexpr std::size_t kVendorIdentifierBytes = 4;

// A RADIUS attribute's or airlink sub-attribute's header; the length counts
// these two bytes. A length below 2 cannot be stepped past, so it ends the
// walk.
constexpr std::uint8_t kRecordHeaderBytes = 2;
// Attribute 26's type, length and vendor identifier.
constexpr std::size_t kVendorSpecificHeaderBytes = kRecordHeaderBytes + kVendorIdentifierBytes;

// The walk ends by stepping to the end of the records.
ByteReader EndWalk(ByteReader records) noexcept {
  records.SkipUpTo(records.Remaining());
  return records;
}

// Attribute 26: a vendor identifier, not compared, then airlink sub-attributes,
// at least one. Each is read with its own vendor length, bounded by the
// records rather than by the attribute's Length; sub-attributes that run
// past the attribute are decoded all the same, and the walk ends after them.
// An unknown sub-attribute, or one with a length below 2, ends the walk; so
// does one cut by the records' end, which its value then reaches.
template <bool kText>
ByteReader DecodeVendorSpecificAttribute(ByteReader records, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  const auto header = records.Bytes(kVendorSpecificHeaderBytes);
  if (!header || (*header)[1] < kRecordHeaderBytes) return EndWalk(records);
  // The bytes of the attribute still unclaimed; below 0 once a sub-attribute
  // runs past it.
  std::ptrdiff_t left = (*header)[1] - static_cast<std::ptrdiff_t>(kVendorSpecificHeaderBytes);
  do {
    const auto subHeader = records.Bytes(kRecordHeaderBytes);
    if (!subHeader) return EndWalk(records);
    const std::uint8_t vendorType = (*subHeader)[0];
    const std::uint8_t length = (*subHeader)[1];
    if (!DecodeAirlinkAttribute(records, out, kVendorSpecificAttribute, vendorType, length)) return EndWalk(records);
    left -= length;
    // The usual attribute holds one sub-attribute that fills it: leaving
    // the loop is the path laid out to fall through.
  } while (__builtin_expect(left > 0 && records.Remaining() > 0, 0));
  if (left < 0) [[unlikely]] return EndWalk(records);
  return records;
}

// Attributes 31 and 46, their value cut to the records; the catalogue row
// of type `kType` is found when the program is compiled (a type without
// one does not compile).
template <std::uint8_t kType, bool kText>
ByteReader DecodeStandardAttribute(ByteReader records, FrameOutput<kText>& out, const Protocol& /*protocol*/) {
  static constexpr const AirlinkAttributeRow<kText>& kRow = *kStandardAttributes<kText>.Find(kType);
  const auto header = records.Bytes(kRecordHeaderBytes);
  if (!header || (*header)[1] < kRecordHeaderBytes) return EndWalk(records);
  ByteReader value = records.SubUpTo((*header)[1] - kRecordHeaderBytes);
  DecodeAirlinkValue(value, out, kRow, (*header)[1]);
  return records;
}

// Any other attribute: stepped over by its length.
template <bool kText>
ByteReader SkipAttribute(ByteReader records, FrameOutput<kText>& /*out*/, const Protocol& /*protocol*/) {
  const auto header = records.Bytes(kRecordHeaderBytes);
  if (!header || (*header)[1] < kRecordHeaderBytes) return EndWalk(records);
  records.SkipUpTo((*header)[1] - kRecordHeaderBytes);
  return records;
}

template <bool kText>
struct AttributeRow {
  std::uint8_t key;  // the RADIUS attribute type
  Decoder<kText> decode;
};

template <bool kText>
constexpr auto kAttributes = MakeConstantTable<AttributeRow<kText>>({
    {kVendorSpecificAttribute, DecodeVendorSpecificAttribute<kText>},
    {31, DecodeStandardAttribute<31, kText>},
    {46, DecodeStandardAttribute<46, kText>},
});

}  // namespace

template <bool kText>
ByteReader DecodeAccountingRecords(ByteReader data, FrameOutput<kText>& out, const Protocol& protocol) {
  out.Write("Accounting\n");
  if (data.U8() != kRadiusForm) return data;
  // Every attribute advances the records or ends the walk.
  // Tested by its size, as the extension walk is.
  while (data.Remaining() > 0) {
    data = CallRowHandler<kAttributes<kText>, &AttributeRow<kText>::decode>(*data.PeekU8(), SkipAttribute<kText>, data,
                                                                           out, protocol);
  }
  return data;
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeAccountingRecords);
