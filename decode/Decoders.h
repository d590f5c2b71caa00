// The Mobile IP / A11 decoders, all of one shape:
//
//   template <bool kText>
//   ByteReader Decode...(ByteReader bytes, FrameOutput<kText>& out, const Protocol& protocol);
//
// `bytes` starts where the decoder's message, extension or data begins and
// ends where the region that holds it ends; the decoder reads through it and
// returns it where what follows begins (at its end when nothing follows).
// The reader goes in and out by value, in registers: a reader passed by
// reference would be stored and loaded again around every call to the host.
// None reads outside `bytes`: a message or extension cut short yields the
// fields that are complete, in wire order, and nothing after the first
// incomplete one. `out` is the decoder's only way to the host; `protocol`
// holds what differs between Mobile IP and A11. Each decoder is built for a
// frame with text and for one without (FrameOutput), and each kind's tables
// name that kind's decoders.
#pragma once

#include "decode/FrameOutput.h"
#include "decode/Protocol.h"
#include "platform/ByteReader.h"

// A decoder, as the tables' rows hold one.
template <bool kText>
using Decoder = ByteReader (*)(ByteReader bytes, FrameOutput<kText>& out, const Protocol& protocol);

// Builds the decoder template `name`, defined in the file that says this,
// for both kinds of frame output.
#define QV_DECODER_FOR_BOTH_OUTPUTS(name)                                            \
  template ByteReader name<false>(ByteReader, FrameOutput<false>&, const Protocol&); \
  template ByteReader name<true>(ByteReader, FrameOutput<true>&, const Protocol&)

// The four registration messages, from the byte after the message type.
template <bool kText>
ByteReader DecodeRegistrationRequest(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol);
template <bool kText>
ByteReader DecodeRegistrationReply(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol);
template <bool kText>
ByteReader DecodeRegistrationUpdate(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol);
template <bool kText>
ByteReader DecodeRegistrationAck(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol);

// The extension chain after a message's fixed part, to the payload's end.
template <bool kText>
ByteReader DecodeExtensions(ByteReader chain, FrameOutput<kText>& out, const Protocol& protocol);

// Type 38, the 3GPP2 Critical Vendor/Organization Specific Extension, from
// its type byte; its 16-bit Length is cut to the chain.
template <bool kText>
ByteReader DecodeVendorSpecificExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& protocol);

// Type 39, the Session Specific Extension, from its type byte; it ends after
// its MSID, or at the chain's end when its fields or MSID reach past it.
template <bool kText>
ByteReader DecodeSessionSpecificExtension(ByteReader chain, FrameOutput<kText>& out, const Protocol& protocol);

// The accounting data of a type-38 extension, from its application sub
// type: with sub type 1, airlink records made of RADIUS attributes. The walk
// ends at the first attribute that is unknown, has a length below 2, or
// reaches past the data, and after sub-attributes whose vendor lengths add
// up to more than their attribute holds: those are each read with their own
// vendor length, inside the data.
template <bool kText>
ByteReader DecodeAccountingRecords(ByteReader data, FrameOutput<kText>& out, const Protocol& protocol);
