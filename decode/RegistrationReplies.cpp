#include "decode/Decoders.h"

void DecodeRegistrationReply(const BYTE*, std::int32_t, IQvoAttributeSink*, QvoDecodeText*, bool) {}
void DecodeRegistrationUpdate(const BYTE*, std::int32_t, IQvoAttributeSink*, QvoDecodeText*, bool) {}
void DecodeRegistrationAck(const BYTE*, std::int32_t, IQvoAttributeSink*, QvoDecodeText*, bool) {}
