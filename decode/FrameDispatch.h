// The entry into decoding: banner, message type, and the hand-over to the
// message's decoder. Mobile IP (RFC 3344) and 3GPP2 A11 share the four
// registration messages; the protocol row says what differs.
//
// Defined here, inline, so that the module's entry decodes a frame without
// a call of its own to this step.
#pragma once

#include "decode/Decoders.h"
#include "host/MessageTypes.h"
#include "platform/ConstantTable.h"

namespace frame_dispatch {

template <bool kText>
struct MessageRow {
  std::uint8_t key;  // the message type
  // Which side of the A11 interface sends the message: the PCF or the PDSN.
  const std::int32_t* const Protocol::*sender;
  Decoder<kText> decode;
};

template <bool kText>
inline constexpr auto kMessages = MakeConstantTable<MessageRow<kText>>({
    {message_type::kRegistrationRequest, &Protocol::pcfMessage, DecodeRegistrationRequest<kText>},
    {message_type::kRegistrationReply, &Protocol::pdsnMessage, DecodeRegistrationReply<kText>},
    {message_type::kRegistrationUpdate, &Protocol::pdsnMessage, DecodeRegistrationUpdate<kText>},
    {message_type::kRegistrationAcknowledge, &Protocol::pcfMessage, DecodeRegistrationAck<kText>},
});

}  // namespace frame_dispatch

// A whole UDP payload, from its message type byte.
template <bool kText>
[[gnu::always_inline]] inline ByteReader DecodeFrame(ByteReader payload, FrameOutput<kText>& out,
                                                     const Protocol& protocol) {
  out.Write(protocol.banner);
  const auto type = payload.U8();
  if (!type) [[unlikely]] return payload;
  out.AddUInt8(*protocol.messageType, *type);

  const frame_dispatch::MessageRow<kText>* message = frame_dispatch::kMessages<kText>.Find(*type);
  if (message == nullptr) return payload;
  if (const std::int32_t* sender = protocol.*message->sender) out.AddUInt8(*sender, *type);
  return message->decode(payload, out, protocol);
}
