// Fixed fields that several registration messages share. Each reads its
// field, reports it and prints its line; it returns false, having done
// nothing, when the field is not complete in the message.
#pragma once

#include <cstdint>
#include <span>

#include "decode/FrameOutput.h"
#include "platform/ByteReader.h"

// An IPv4 address: reported as its 32-bit value, printed in dotted decimal
// with `Format` ("Label: %d.%d.%d.%d \n"). The blank before the newline of
// the address and lifetime lines is kept as hosts expect it.
template <static_format::FormatString Format>
bool DecodeAddressField(ByteReader& message, FrameOutput& out, std::int32_t id) {
  const auto bytes = message.Bytes(4);
  if (!bytes) return false;
  const std::span<const BYTE> address = *bytes;
  out.AddUInt32(id, LoadBigEndian<std::uint32_t>(address.data()));
  out.Print<Format>(address[0], address[1], address[2], address[3]);
  return true;
}

// The 16-bit lifetime: reported under `id` unless it is null, printed always.
bool DecodeLifetimeField(ByteReader& message, FrameOutput& out, const std::int32_t* id);

// The 8-byte Identification: reported as one 64-bit value, printed byte by byte.
bool DecodeIdentificationField(ByteReader& message, FrameOutput& out);
