// The Registration Reply (message type 3), RFC 3344 section 3.4, and the A11
// Registration Update (type 20) and Registration Acknowledge (type 21) of
// 3GPP2 A.S0017 (A11). All three have a 20-byte fixed part, then extensions.
#include "decode/Decoders.h"
#include "decode/MessageFields.h"
#include "host/RegistrationStatuses.h"
#include "host/AttributeIds.h"

template <bool kText>
ByteReader DecodeRegistrationReply(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol) {
  out.Write("Registration Reply\n");

  const auto code = message.U8();
  if (!code) return message;
  out.AddUInt8(*protocol.replyCode, *code);
  // A rejected A11 reply carries its code beside the message type 3.
  if (protocol.pdsnMessage != nullptr && *code != 0) out.AddUInt8(*protocol.pdsnMessage, *code);
  PrintFormatted<"Status: %s \n">(out, protocol.replyCodeGroup, *code);

  // Only A11 stores the reply's lifetime; Mobile IP stores the request's.
  if (!DecodeLifetimeField(message, out, protocol.replyLifetime)) return message;
  if (!DecodeAddressField<"Home Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_ADDRESS)) return message;
  if (!DecodeAddressField<"Home Agent: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_AGENT)) return message;
  if (!DecodeIdentificationField(message, out)) return message;

  return DecodeExtensions(message, out, protocol);
}

template <bool kText>
ByteReader DecodeRegistrationUpdate(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol) {
  message.SkipUpTo(3);  // reserved
  out.Write("Registration Update\n");

  if (!DecodeAddressField<"Home Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_ADDRESS)) return message;
  if (!DecodeAddressField<"Home Agent: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_AGENT)) return message;
  if (!DecodeIdentificationField(message, out)) return message;

  return DecodeExtensions(message, out, protocol);
}

template <bool kText>
ByteReader DecodeRegistrationAck(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol) {
  message.SkipUpTo(2);  // reserved
  out.Write("Registration Acknowledge\n");

  const auto status = message.U8();
  if (!status) return message;
  out.AddUInt8(*protocol.updateStatus, *status);
  // A refused update carries its status beside the message type 21.
  if (protocol.pcfMessage != nullptr && *status != 0) out.AddUInt8(*protocol.pcfMessage, *status);
  // The host formats the status's position in the table, not the status.
  PrintFormatted<"Status: %s \n">(out, kFormatGroupUpdateStatus, StatusPosition(kUpdateStatuses, *status));

  if (!DecodeAddressField<"Home Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_ADDRESS)) return message;
  if (!DecodeAddressField<"Care-of Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_CARE_OF_ADDRESS)) return message;
  if (!DecodeIdentificationField(message, out)) return message;

  return DecodeExtensions(message, out, protocol);
}

QV_DECODER_FOR_BOTH_OUTPUTS(DecodeRegistrationReply);
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeRegistrationUpdate);
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeRegistrationAck);
