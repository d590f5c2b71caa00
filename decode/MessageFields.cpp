#include "decode/MessageFields.h"

#include "decode/Decoders.h"
#include "host/AttributeIds.h"

ByteReader PayloadReader(const BYTE* payload, std::int32_t count) noexcept {
  return ByteReader(payload, count > 0 ? static_cast<std::size_t>(count) : 0);
}

bool DecodeAddressField(ByteReader& reader, FrameOutput& out, std::int32_t id, const char* format) {
  const auto bytes = reader.Bytes(4);
  if (!bytes) return false;
  const std::span<const BYTE> address = *bytes;
  out.AddUInt32(id, LoadBigEndian<std::uint32_t>(address.data()));
  if (out.ProducesText()) out.Text().AppendFormat(format, address[0], address[1], address[2], address[3]);
  return true;
}

bool DecodeIdentificationField(ByteReader& reader, FrameOutput& out) {
  const auto bytes = reader.Bytes(8);
  if (!bytes) return false;
  const std::span<const BYTE> id = *bytes;
  out.AddUInt64(ATTR_ID_MIP_IDENTIFICATION, LoadBigEndian<std::uint64_t>(id.data()));
  if (out.ProducesText()) {
    out.Print("Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n", id[0], id[1], id[2], id[3], id[4], id[5],
              id[6], id[7]);
  }
  return true;
}

void DecodeExtensionsAfter(const BYTE* payload, std::int32_t count, std::int32_t fixedSize,
                           IQvoAttributeSink* sink, QvoDecodeText* text) {
  if (count <= fixedSize) return;
  DecodeExtensions(payload + fixedSize, count - fixedSize, sink, text);
}
