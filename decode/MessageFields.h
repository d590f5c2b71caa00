// Fixed fields that several registration messages share. Each reads its
// field, reports it and prints its line; it returns false, having done
// nothing, when the field is not complete in the message.
#pragma once

#include <cstdint>

#include "decode/FrameOutput.h"
#include "platform/ByteReader.h"

// An IPv4 address: reported as its 32-bit value, printed in dotted decimal
// with `format` ("Label: %d.%d.%d.%d \n").
bool DecodeAddressField(ByteReader& message, FrameOutput& out, std::int32_t id, const char* format);

// The 16-bit lifetime: reported under `id` unless it is null, printed always.
bool DecodeLifetimeField(ByteReader& message, FrameOutput& out, const std::int32_t* id);

// The 8-byte Identification: reported as one 64-bit value, printed byte by byte.
bool DecodeIdentificationField(ByteReader& message, FrameOutput& out);
