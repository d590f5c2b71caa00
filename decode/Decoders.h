// Entry points of the Mobile IP / A11 decoders.
//
// Message decoders take the payload at its message type byte, the payload's
// byte count, the frame's sink and text record, and the A11 flag (true for
// frames on UDP port 699). None of them reads outside the payload: a payload
// shorter than a message's fixed part yields the fields that are complete, in
// wire order, and nothing after the first incomplete one.
#pragma once

#include <cstdint>

#include "host/HostInterfaces.h"

inline constexpr std::uint32_t kMobileIpPort = 434;
inline constexpr std::uint32_t kA11Port = 699;

void DecodeFrame(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink, QvoDecodeText* text,
                 std::uint32_t port);

void DecodeRegistrationRequest(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                               QvoDecodeText* text, bool a11);
void DecodeRegistrationReply(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                             QvoDecodeText* text, bool a11);
void DecodeRegistrationUpdate(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                              QvoDecodeText* text, bool a11);
void DecodeRegistrationAck(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                           QvoDecodeText* text, bool a11);

// Walks the extensions that start at `chain` and span `length` bytes.
void DecodeExtensions(const BYTE* chain, std::int32_t length, IQvoAttributeSink* sink, QvoDecodeText* text);
