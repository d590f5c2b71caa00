#include "decode/Decoders.h"

void DecodeExtensions(const BYTE* /*chain*/, std::int32_t /*length*/, IQvoAttributeSink* /*sink*/,
                      QvoDecodeText* /*text*/) {}
