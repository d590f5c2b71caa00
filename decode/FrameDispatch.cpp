// The entry into decoding: protocol by port, banner, message type, and the
// hand-over to the message's decoder.
#include <iterator>

#include "decode/Decoders.h"
#include "decode/FrameOutput.h"
#include "decode/MessageFields.h"
#include "host/AttributeIds.h"

namespace {

using MessageDecoder = void (*)(const BYTE*, std::int32_t, IQvoAttributeSink*, QvoDecodeText*, bool);

struct MessageRow {
  std::uint8_t type;
  // Which side of the A11 interface sends the message: the PCF or the PDSN.
  const std::int32_t* a11SenderId;
  MessageDecoder decode;
};

const MessageRow kMessages[] = {
    {1, &ATTR_ID_A11_PCF_MSG, DecodeRegistrationRequest},
    {3, &ATTR_ID_A11_PDSN_MSG, DecodeRegistrationReply},
    {20, &ATTR_ID_A11_PDSN_MSG, DecodeRegistrationUpdate},
    {21, &ATTR_ID_A11_PCF_MSG, DecodeRegistrationAck},
};

const MessageRow* FindMessage(std::uint8_t type) noexcept {
  for (const MessageRow& row : kMessages) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

void DecodeFrame(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink, QvoDecodeText* text,
                 std::uint32_t port) {
  const bool a11 = port == kA11Port;
  FrameOutput out(sink, text);
  out.Write(a11 ? "*** 3GPP2 R-P Signaling Frame ***\n" : "*** Mobile IP Frame ***\n");

  ByteReader reader = PayloadReader(payload, count);
  const auto type = reader.U8();
  if (!type) return;
  out.AddUInt8(a11 ? ATTR_ID_A11_MESSAGE_TYPE : ATTR_ID_MIP_MESSAGE_TYPE, *type);

  const MessageRow* message = FindMessage(*type);
  if (message == nullptr) return;
  if (a11) out.AddUInt8(*message->a11SenderId, *type);
  message->decode(payload, count, sink, text, a11);
}
