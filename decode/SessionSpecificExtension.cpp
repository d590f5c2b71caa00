#include "decode/ExtensionDecoders.h"

std::size_t DecodeSessionSpecificExtension(ByteReader extension, FrameOutput& /*out*/) { return extension.Size(); }
