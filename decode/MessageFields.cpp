#include "decode/MessageFields.h"

#include "host/AttributeIds.h"

bool DecodeAddressField(ByteReader& message, FrameOutput& out, std::int32_t id, const char* format) {
  const auto bytes = message.Bytes(4);
  if (!bytes) return false;
  const std::span<const BYTE> address = *bytes;
  out.AddUInt32(id, LoadBigEndian<std::uint32_t>(address.data()));
  out.PrintRowFormat(format, address[0], address[1], address[2], address[3]);
  return true;
}

bool DecodeLifetimeField(ByteReader& message, FrameOutput& out, const std::int32_t* id) {
  const auto lifetime = message.U16();
  if (!lifetime) return false;
  if (id != nullptr) out.AddUInt16(*id, *lifetime);
  if (out.ProducesText()) out.Print("Lifetime: %u \n", static_cast<unsigned>(*lifetime));
  return true;
}

bool DecodeIdentificationField(ByteReader& message, FrameOutput& out) {
  const auto bytes = message.Bytes(8);
  if (!bytes) return false;
  const std::span<const BYTE> id = *bytes;
  out.AddUInt64(ATTR_ID_MIP_IDENTIFICATION, LoadBigEndian<std::uint64_t>(id.data()));
  if (out.ProducesText()) {
    out.Print("Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n", id[0], id[1], id[2], id[3], id[4], id[5],
              id[6], id[7]);
  }
  return true;
}
