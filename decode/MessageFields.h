// Fixed fields that several registration messages share. Each reads its
// field, reports it and prints its line; it returns false, having done
// nothing, when the field is not complete in the message. Always inlined:
// a call would take the address of the message's reader, which then could
// no longer stay in registers (the text a field prints would otherwise make
// the compiler keep these apart).
#pragma once

#include <cstdint>
#include <span>

#include "decode/FrameOutput.h"
#include "host/AttributeIds.h"
#include "platform/ByteReader.h"

// An IPv4 address: reported as its 32-bit value, printed in dotted decimal
// with `Format` ("Label: %d.%d.%d.%d \n"). The blank before the newline of
// the address and lifetime lines is kept as hosts expect it.
template <static_format::FormatString Format, bool kText>
[[gnu::always_inline]] inline bool DecodeAddressField(ByteReader& message, FrameOutput<kText>& out, std::int32_t id) {
  const auto bytes = message.Bytes(4);
  if (!bytes) return false;
  const std::span<const BYTE> address = *bytes;
  out.AddUInt32(id, LoadBigEndian<std::uint32_t>(address.data()));
  Print<Format>(out, address[0], address[1], address[2], address[3]);
  return true;
}

// The 16-bit lifetime: reported under `id` unless it is null, printed always.
template <bool kText>
[[gnu::always_inline]] inline bool DecodeLifetimeField(ByteReader& message, FrameOutput<kText>& out,
                                                       const std::int32_t* id) {
  const auto lifetime = message.U16();
  if (!lifetime) return false;
  if (id != nullptr) out.AddUInt16(*id, *lifetime);
  Print<"Lifetime: %u \n">(out, *lifetime);
  return true;
}

// The 8-byte Identification: reported as one 64-bit value, printed byte by byte.
template <bool kText>
[[gnu::always_inline]] inline bool DecodeIdentificationField(ByteReader& message, FrameOutput<kText>& out) {
  const auto bytes = message.Bytes(8);
  if (!bytes) return false;
  const std::span<const BYTE> id = *bytes;
  out.AddUInt64(ATTR_ID_MIP_IDENTIFICATION, LoadBigEndian<std::uint64_t>(id.data()));
  Print<"Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n">(out, id[0], id[1], id[2], id[3], id[4], id[5],
                                                                         id[6], id[7]);
  return true;
}
