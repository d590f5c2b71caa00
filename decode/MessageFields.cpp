#include "decode/MessageFields.h"

#include "host/AttributeIds.h"

bool DecodeLifetimeField(ByteReader& message, FrameOutput& out, const std::int32_t* id) {
  const auto lifetime = message.U16();
  if (!lifetime) return false;
  if (id != nullptr) out.AddUInt16(*id, *lifetime);
  out.Print<"Lifetime: %u \n">(*lifetime);
  return true;
}

bool DecodeIdentificationField(ByteReader& message, FrameOutput& out) {
  const auto bytes = message.Bytes(8);
  if (!bytes) return false;
  const std::span<const BYTE> id = *bytes;
  out.AddUInt64(ATTR_ID_MIP_IDENTIFICATION, LoadBigEndian<std::uint64_t>(id.data()));
  out.Print<"Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n">(id[0], id[1], id[2], id[3], id[4], id[5],
                                                                         id[6], id[7]);
  return true;
}
