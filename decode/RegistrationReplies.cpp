// The Registration Reply (type 3) and the A11 Registration Update (type 20)
// and Registration Acknowledge (type 21). All three have a 20-byte fixed part.
#include "decode/Decoders.h"
#include "decode/MessageFields.h"
#include "decode/RegistrationStatusTables.h"
#include "host/AttributeIds.h"
#include "host/SharedMain.h"

namespace {

constexpr std::int32_t kReplyFixedSize = 20;

// "Status: ... \n" with the host's formatting of `value` in `group`. The
// host is asked only when the text is wanted.
//
// The host replaces the whole text of the string it is given, so the status
// is received in a string of its own. That string lives on the stack: a
// per-thread one would save its allocation, but a thread-local object with
// a destructor keeps the loaded library from being unloaded until the
// thread ends, and with it the logger's disconnection.
void PrintStatus(FrameOutput& out, FormatGroup group, std::size_t value) {
  if (!out.ProducesText()) return;
  CString status;
  GetFormatGroupManager()->fgFormatValue(status, group, static_cast<double>(value), 0, kUnitNone);
  out.Print("Status: %s \n", status.GetString());
}

}  // namespace

void DecodeRegistrationReply(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                             QvoDecodeText* text, bool a11) {
  FrameOutput out(sink, text);
  ByteReader reader = PayloadReader(payload, count);
  reader.Skip(1);  // message type, read by the dispatcher
  out.Write("Registration Reply\n");

  const auto code = reader.U8();
  if (!code) return;
  out.AddUInt8(a11 ? ATTR_ID_A11_REG_REPLY_CODE : ATTR_ID_MIP_REG_REPLY_CODE, *code);
  // A rejected A11 reply carries its code beside the message type 3.
  if (a11 && *code != 0) out.AddUInt8(ATTR_ID_A11_PDSN_MSG, *code);
  PrintStatus(out, a11 ? kFormatGroupA11ReplyCode : kFormatGroupMobileIpReplyCode, *code);

  const auto lifetime = reader.U16();
  if (!lifetime) return;
  // Only A11 stores the reply's lifetime; Mobile IP stores the request's.
  if (a11) out.AddUInt16(ATTR_ID_A11_SESSION_LIFETIME, *lifetime);
  if (out.ProducesText()) out.Print("Lifetime: %u \n", static_cast<unsigned>(*lifetime));

  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_ADDRESS, "Home Address: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_AGENT, "Home Agent: %d.%d.%d.%d \n")) return;
  if (!DecodeIdentificationField(reader, out)) return;

  DecodeExtensionsAfter(payload, count, kReplyFixedSize, sink, text);
}

void DecodeRegistrationUpdate(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                              QvoDecodeText* text, bool /*a11*/) {
  FrameOutput out(sink, text);
  ByteReader reader = PayloadReader(payload, count);
  reader.SkipUpTo(4);  // message type and three reserved bytes
  out.Write("Registration Update\n");

  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_ADDRESS, "Home Address: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_AGENT, "Home Agent: %d.%d.%d.%d \n")) return;
  if (!DecodeIdentificationField(reader, out)) return;

  DecodeExtensionsAfter(payload, count, kReplyFixedSize, sink, text);
}

void DecodeRegistrationAck(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                           QvoDecodeText* text, bool a11) {
  FrameOutput out(sink, text);
  ByteReader reader = PayloadReader(payload, count);
  reader.SkipUpTo(3);  // message type and two reserved bytes
  out.Write("Registration Acknowledge\n");

  const auto status = reader.U8();
  if (!status) return;
  out.AddUInt8(a11 ? ATTR_ID_A11_REG_UPDATE_STATUS : ATTR_ID_MIP_REG_UPDATE_STATUS, *status);
  // A refused update carries its status beside the message type 21.
  if (a11 && *status != 0) out.AddUInt8(ATTR_ID_A11_PCF_MSG, *status);
  // The host formats the status's position in the table, not the status.
  PrintStatus(out, kFormatGroupUpdateStatus, StatusPosition(kUpdateStatuses, *status));

  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_ADDRESS, "Home Address: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_CARE_OF_ADDRESS, "Care-of Address: %d.%d.%d.%d \n")) return;
  if (!DecodeIdentificationField(reader, out)) return;

  DecodeExtensionsAfter(payload, count, kReplyFixedSize, sink, text);
}
