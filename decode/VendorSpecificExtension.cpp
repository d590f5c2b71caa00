#include "decode/ExtensionDecoders.h"

std::size_t DecodeVendorSpecificExtension(ByteReader extension, FrameOutput& /*out*/) { return extension.Size(); }
