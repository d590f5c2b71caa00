// The Mobile IP / A11 decoders, all of one shape:
//
//   ByteReader Decode...(ByteReader bytes, FrameOutput& out, const Protocol& protocol);
//
// `bytes` starts where the decoder's message, extension or data begins and
// ends where the region that holds it ends; the decoder reads through it and
// returns it where what follows begins (at its end when nothing follows).
// The reader goes in and out by value, in registers: a reader passed by
// reference would be stored and loaded again around every call to the host.
// None reads outside `bytes`: a message or extension cut short yields the
// fields that are complete, in wire order, and nothing after the first
// incomplete one. `out` is the decoder's only way to the host; `protocol`
// holds what differs between Mobile IP and A11.
#pragma once

#include "decode/FrameOutput.h"
#include "decode/Protocol.h"
#include "platform/ByteReader.h"

// A decoder, as the tables' rows hold one.
using Decoder = ByteReader (*)(ByteReader bytes, FrameOutput& out, const Protocol& protocol);

// A whole UDP payload, from its message type byte.
ByteReader DecodeFrame(ByteReader payload, FrameOutput& out, const Protocol& protocol);

// The four registration messages, from the byte after the message type.
ByteReader DecodeRegistrationRequest(ByteReader message, FrameOutput& out, const Protocol& protocol);
ByteReader DecodeRegistrationReply(ByteReader message, FrameOutput& out, const Protocol& protocol);
ByteReader DecodeRegistrationUpdate(ByteReader message, FrameOutput& out, const Protocol& protocol);
ByteReader DecodeRegistrationAck(ByteReader message, FrameOutput& out, const Protocol& protocol);

// The extension chain after a message's fixed part, to the payload's end.
ByteReader DecodeExtensions(ByteReader chain, FrameOutput& out, const Protocol& protocol);

// Type 38, the 3GPP2 Critical Vendor/Organization Specific Extension, from
// its type byte; its 16-bit Length is cut to the chain.
ByteReader DecodeVendorSpecificExtension(ByteReader chain, FrameOutput& out, const Protocol& protocol);

// Type 39, the Session Specific Extension, from its type byte; it ends after
// its MSID, or at the chain's end when its fields or MSID reach past it.
ByteReader DecodeSessionSpecificExtension(ByteReader chain, FrameOutput& out, const Protocol& protocol);

// The accounting data of a type-38 extension, from its application sub
// type: with sub type 1, airlink records made of RADIUS attributes. The walk
// ends at the first attribute that is unknown, has a length below 2, or
// reaches past the data, and after sub-attributes whose vendor lengths add
// up to more than their attribute holds: those are each read with their own
// vendor length, inside the data.
ByteReader DecodeAccountingRecords(ByteReader data, FrameOutput& out, const Protocol& protocol);
