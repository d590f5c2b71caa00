#include "decode/AirlinkAccounting.h"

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

// One airlink sub-attribute; false when the walk ends with it, as it does
// after one that is unknown or reaches past its vendor-specific attribute.
bool DecodeAirlinkSubAttribute(ByteReader& attribute, FrameOutput& out) {
  const auto header = ReadRecordHeader(attribute);
  if (!header) return false;
  const bool complete = attribute.Fits(header->ValueBytes());
  bool known = false;
  DecodeAirlinkAttribute(attribute, kVendorSpecificAttribute, header->type, header->length, out, known);
  return known && complete;
}

// Attribute 26: a vendor identifier, not compared, then airlink sub-attributes
// up to the attribute's end, at least one.
bool DecodeVendorSpecificAttribute(const RecordHeader& /*header*/, ByteReader value, FrameOutput& out) {
  if (!value.Skip(kVendorIdentifierBytes)) return false;
  do {
    if (!DecodeAirlinkSubAttribute(value, out)) return false;
  } while (value.Remaining() > 0);
  return true;
}

// Attributes 31 and 46, looked up with vendor type 0.
bool DecodeStandardAttribute(const RecordHeader& header, ByteReader value, FrameOutput& out) {
  bool known = false;
  DecodeAirlinkAttribute(value, header.type, 0, header.length, out, known);
  return known;
}

enum class AttributeForm : std::uint8_t { VendorSpecific, Standard };

struct AttributeDecoder {
  std::uint8_t type;
  AttributeForm form;
};

constexpr AttributeDecoder kAttributeDecoders[] = {
    {kVendorSpecificAttribute, AttributeForm::VendorSpecific},
    {31, AttributeForm::Standard},
    {46, AttributeForm::Standard},
};

// One RADIUS attribute, whose value gets a reader of its own cut to the
// container; false when the walk ends with it. An attribute cut by the
// container's end leaves nothing after it, so the walk ends there too.
bool DecodeRadiusAttribute(ByteReader& records, FrameOutput& out) {
  const auto header = ReadRecordHeader(records);
  if (!header) return false;
  const ByteReader value = records.SubUpTo(header->ValueBytes());
  for (const AttributeDecoder& decoder : kAttributeDecoders) {
    if (decoder.type != header->type) continue;
    return decoder.form == AttributeForm::VendorSpecific ? DecodeVendorSpecificAttribute(*header, value, out)
                                                         : DecodeStandardAttribute(*header, value, out);
  }
  return true;
}

}  // namespace

void DecodeAccountingRecords(ByteReader records, std::uint8_t subType, FrameOutput& out) {
  out.Write("Accounting\n");
  if (subType != kRadiusForm) return;
  bool goesOn = true;
  while (goesOn && records.Remaining() > 0) goesOn = DecodeRadiusAttribute(records, out);
}
