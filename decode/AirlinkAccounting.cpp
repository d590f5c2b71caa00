// The accounting data of a 3GPP2 vendor-specific extension: airlink records
// of 3GPP2 A.S0017 made of RADIUS attributes (RFC 2865): the 3GPP2
// sub-attributes of the vendor-specific attribute 26, and the standard
// attributes 31 (Calling-Station-Id, the MSID) and 46 (Acct-Session-Time).
#include <cstddef>
#include <optional>

#include "decode/AirlinkAttributes.h"
#include "decode/Decoders.h"
#include "platform/ConstantTable.h"

namespace {

constexpr std::uint8_t kRadiusForm = 1;
constexpr std::uint8_t kVendorSpecificAttribute = 26;
constexpr std::size_t kVendorIdentifierBytes = 4;

// A RADIUS attribute's or airlink sub-attribute's header; the length counts
// these two bytes.
constexpr std::uint8_t kRecordHeaderBytes = 2;

struct RecordHeader {
  std::uint8_t type;
  std::uint8_t length;

  std::size_t ValueBytes() const noexcept { return static_cast<std::size_t>(length - kRecordHeaderBytes); }
};

// A header with a length below 2 cannot be stepped past, so it is taken as
// absent too.
std::optional<RecordHeader> ReadRecordHeader(ByteReader& records) noexcept {
  const auto bytes = records.Bytes(kRecordHeaderBytes);
  if (!bytes || (*bytes)[1] < kRecordHeaderBytes) return std::nullopt;
  return RecordHeader{(*bytes)[0], (*bytes)[1]};
}

// The walk ends by stepping to the end of the records.
void EndWalk(ByteReader& records) noexcept { records.SkipUpTo(records.Remaining()); }

// One airlink sub-attribute, read with its own vendor length from the
// records; the walk ends with it when it is unknown or reaches past the
// records. `left` counts the bytes of the vendor-specific attribute still
// unclaimed, and goes below 0 when a sub-attribute runs past the attribute.
void DecodeAirlinkSubAttribute(ByteReader& records, std::ptrdiff_t& left, FrameOutput& out) {
  const auto header = ReadRecordHeader(records);
  if (!header) return EndWalk(records);
  left -= header->length;
  const bool complete = records.Fits(header->ValueBytes());
  if (!DecodeAirlinkAttribute(records, out, kVendorSpecificAttribute, header->type, header->length) || !complete) {
    EndWalk(records);
  }
}

// Attribute 26: a vendor identifier, not compared, then airlink sub-attributes,
// at least one. Each is read with its own vendor length, bounded by the
// records rather than by the attribute's Length; sub-attributes that run
// past the attribute are decoded all the same, and the walk ends after them.
void DecodeVendorSpecificAttribute(ByteReader& records, FrameOutput& out, const Protocol& /*protocol*/) {
  const auto header = ReadRecordHeader(records);
  if (!header || !records.Skip(kVendorIdentifierBytes)) return EndWalk(records);
  std::ptrdiff_t left = static_cast<std::ptrdiff_t>(header->length) - kRecordHeaderBytes -
                        static_cast<std::ptrdiff_t>(kVendorIdentifierBytes);
  do {
    DecodeAirlinkSubAttribute(records, left, out);
  } while (left > 0 && records.Remaining() > 0);
  if (left < 0) EndWalk(records);
}

// Attributes 31 and 46, looked up with vendor type 0, their value cut to the
// records.
void DecodeStandardAttribute(ByteReader& records, FrameOutput& out, const Protocol& /*protocol*/) {
  const auto header = ReadRecordHeader(records);
  if (!header) return EndWalk(records);
  ByteReader value = records.SubUpTo(header->ValueBytes());
  DecodeAirlinkAttribute(value, out, header->type, 0, header->length);
}

// Any other attribute: stepped over by its length.
void SkipAttribute(ByteReader& records, FrameOutput& /*out*/, const Protocol& /*protocol*/) {
  const auto header = ReadRecordHeader(records);
  if (!header) return EndWalk(records);
  records.SkipUpTo(header->ValueBytes());
}

struct AttributeRow {
  std::uint8_t key;  // the RADIUS attribute type
  void (*decode)(ByteReader&, FrameOutput&, const Protocol&);
};

constexpr auto kAttributes = MakeConstantTable<AttributeRow>({
    {kVendorSpecificAttribute, DecodeVendorSpecificAttribute},
    {31, DecodeStandardAttribute},
    {46, DecodeStandardAttribute},
});

void DecodeRadiusAttribute(ByteReader& records, FrameOutput& out, const Protocol& protocol) {
  const AttributeRow* row = kAttributes.Find(*records.PeekU8());
  (row != nullptr ? row->decode : SkipAttribute)(records, out, protocol);
}

}  // namespace

void DecodeAccountingRecords(ByteReader& data, FrameOutput& out, const Protocol& protocol) {
  out.Write("Accounting\n");
  if (data.U8() != kRadiusForm) return;
  // Every attribute advances the records or ends the walk.
  while (data.Remaining() > 0) DecodeRadiusAttribute(data, out, protocol);
}
