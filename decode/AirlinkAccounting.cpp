#include "decode/AirlinkAccounting.h"

#include <cstddef>
#include <optional>

#include "decode/AirlinkAttributes.h"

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
std::optional<RecordHeader> ReadRecordHeader(ByteReader& reader) noexcept {
  const auto bytes = reader.Bytes(kRecordHeaderBytes);
  if (!bytes || (*bytes)[1] < kRecordHeaderBytes) return std::nullopt;
  return RecordHeader{(*bytes)[0], (*bytes)[1]};
}

// One airlink sub-attribute, read with its own vendor length from the
// container; false when the walk ends with it, as it does after one that is
// unknown or reaches past the container. `left` counts the bytes of the
// vendor-specific attribute still unclaimed, and goes below 0 when a
// sub-attribute runs past the attribute.
bool DecodeAirlinkSubAttribute(ByteReader& records, std::ptrdiff_t& left, FrameOutput& out) {
  const auto header = ReadRecordHeader(records);
  if (!header) return false;
  left -= header->length;
  const bool complete = records.Fits(header->ValueBytes());
  bool known = false;
  DecodeAirlinkAttribute(records, kVendorSpecificAttribute, header->type, header->length, out, known);
  return known && complete;
}

// Attribute 26: a vendor identifier, not compared, then airlink sub-attributes,
// at least one. Each is read with its own vendor length, bounded by the
// container rather than by the attribute's Length; sub-attributes that run
// past the attribute are decoded all the same, and the walk ends after them.
bool DecodeVendorSpecificAttribute(const RecordHeader& header, ByteReader& records, FrameOutput& out) {
  if (!records.Skip(kVendorIdentifierBytes)) return false;
  std::ptrdiff_t left = static_cast<std::ptrdiff_t>(header.length) - kRecordHeaderBytes -
                        static_cast<std::ptrdiff_t>(kVendorIdentifierBytes);
  do {
    if (!DecodeAirlinkSubAttribute(records, left, out)) return false;
  } while (left > 0 && records.Remaining() > 0);
  return left >= 0;
}

// Attributes 31 and 46, looked up with vendor type 0, their value cut to the
// container.
bool DecodeStandardAttribute(const RecordHeader& header, ByteReader& records, FrameOutput& out) {
  ByteReader value = records.SubUpTo(header.ValueBytes());
  bool known = false;
  DecodeAirlinkAttribute(value, header.type, 0, header.length, out, known);
  return known;
}

// Any other attribute: stepped over by its length.
bool SkipAttribute(const RecordHeader& header, ByteReader& records, FrameOutput& /*out*/) {
  records.SkipUpTo(header.ValueBytes());
  return true;
}

using AttributeDecoder = bool (*)(const RecordHeader&, ByteReader&, FrameOutput&);

struct AttributeRow {
  std::uint8_t type;
  AttributeDecoder decode;
};

constexpr AttributeRow kAttributeDecoders[] = {
    {kVendorSpecificAttribute, DecodeVendorSpecificAttribute},
    {31, DecodeStandardAttribute},
    {46, DecodeStandardAttribute},
};

// One RADIUS attribute; false when the walk ends with it. An attribute cut by
// the container's end leaves nothing after it, so the walk ends there too.
bool DecodeRadiusAttribute(ByteReader& records, FrameOutput& out) {
  const auto header = ReadRecordHeader(records);
  if (!header) return false;
  for (const AttributeRow& row : kAttributeDecoders) {
    if (row.type == header->type) return row.decode(*header, records, out);
  }
  return SkipAttribute(*header, records, out);
}

}  // namespace

void DecodeAccountingRecords(ByteReader records, std::uint8_t subType, FrameOutput& out) {
  out.Write("Accounting\n");
  if (subType != kRadiusForm) return;
  bool goesOn = true;
  while (goesOn && records.Remaining() > 0) goesOn = DecodeRadiusAttribute(records, out);
}
