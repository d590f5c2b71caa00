// Fixed fields that several registration messages share. Each reads its
// field, reports it and prints its line; it returns false, having done
// nothing, when the field is not complete in the payload.
#pragma once

#include <cstdint>

#include "platform/ByteReader.h"
#include "decode/FrameOutput.h"

// A payload of `count` bytes (a negative count holds none).
ByteReader PayloadReader(const BYTE* payload, std::int32_t count) noexcept;

// An IPv4 address: reported as its 32-bit value, printed in dotted decimal
// with `format` ("Label: %d.%d.%d.%d \n").
bool DecodeAddressField(ByteReader& reader, FrameOutput& out, std::int32_t id, const char* format);

// The 8-byte Identification: reported as one 64-bit value, printed byte by byte.
bool DecodeIdentificationField(ByteReader& reader, FrameOutput& out);

// The chain after a message's fixed part of `fixedSize` bytes.
void DecodeExtensionsAfter(const BYTE* payload, std::int32_t count, std::int32_t fixedSize,
                           IQvoAttributeSink* sink, QvoDecodeText* text);
