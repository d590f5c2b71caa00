// Decoders of the extensions that the walk hands on.
//
// Each takes a reader over the bytes from its extension's type byte to the end
// of the chain, so that it can never read past the payload, and returns how
// many bytes after the type byte's position the next extension begins (at
// least 1). A result at or past the reader's size ends the walk.
#pragma once

#include <cstddef>

#include "platform/ByteReader.h"
#include "decode/FrameOutput.h"

// Type 38, the 3GPP2 Critical Vendor/Organization Specific Extension.
// `extension.Size()` is the count of bytes left to the end of the chain; the
// extension's 16-bit Length is cut to it.
std::size_t DecodeVendorSpecificExtension(ByteReader extension, FrameOutput& out);

// Type 39, the Session Specific Extension, which ends after its MSID.
// `extension.Size()` marks the end of the chain: an extension whose fixed
// fields or MSID reach past it is shown as far as it is complete, and the
// walk continues there.
std::size_t DecodeSessionSpecificExtension(ByteReader extension, FrameOutput& out);
