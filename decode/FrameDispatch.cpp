// The entry into decoding: banner, message type, and the hand-over to the
// message's decoder. Mobile IP (RFC 3344) and 3GPP2 A11 share the four
// registration messages; the protocol row says what differs.
#include "decode/Decoders.h"
#include "platform/ConstantTable.h"

namespace {

template <bool kText>
struct MessageRow {
  std::uint8_t key;  // the message type
  // Which side of the A11 interface sends the message: the PCF or the PDSN.
  const std::int32_t* const Protocol::*sender;
  Decoder<kText> decode;
};

template <bool kText>
constexpr auto kMessages = MakeConstantTable<MessageRow<kText>>({
    {1, &Protocol::pcfMessage, DecodeRegistrationRequest<kText>},
    {3, &Protocol::pdsnMessage, DecodeRegistrationReply<kText>},
    {20, &Protocol::pdsnMessage, DecodeRegistrationUpdate<kText>},
    {21, &Protocol::pcfMessage, DecodeRegistrationAck<kText>},
});

}  // namespace

template <bool kText>
ByteReader DecodeFrame(ByteReader payload, FrameOutput<kText>& out, const Protocol& protocol) {
  out.Write(protocol.banner);
  const auto type = payload.U8();
  if (!type) return payload;
  out.AddUInt8(*protocol.messageType, *type);

  const MessageRow<kText>* message = kMessages<kText>.Find(*type);
  if (message == nullptr) return payload;
  if (const std::int32_t* sender = protocol.*message->sender) out.AddUInt8(*sender, *type);
  return message->decode(payload, out, protocol);
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeFrame);
