#include "decode/Decoders.h"
#include "decode/MessageFields.h"
#include "host/AttributeIds.h"

namespace {

struct FlagLine {
  std::uint8_t mask;
  const char* format;
};

// Lowest bit first, the order in which the lines are written.
constexpr FlagLine kRequestFlags[] = {
    {0x01, "  Reserved Bit: %s\n"},
    {0x02, "  Reverse Tunneling: %s\n"},
    {0x04, "  V.J. Compression: %s\n"},
    {0x08, "  GRE Encapsulation: %s\n"},
    {0x10, "  Minimal Encapsulation: %s\n"},
    {0x20, "  Decapsulation by mobile node: %s\n"},
    {0x40, "  Broadcast Datagrams: %s\n"},
    {0x80, "  Simultaneous Bindings: %s\n"},
};

constexpr std::int32_t kRequestFixedSize = 24;

}  // namespace

void DecodeRegistrationRequest(const BYTE* payload, std::int32_t count, IQvoAttributeSink* sink,
                               QvoDecodeText* text, bool a11) {
  FrameOutput out(sink, text);
  ByteReader reader = PayloadReader(payload, count);
  reader.Skip(1);  // message type, read by the dispatcher
  out.Write("Registration Request\n");

  const auto flags = reader.U8();
  if (!flags) return;
  if (out.ProducesText()) {
    out.Write("Flags:\n");
    for (const FlagLine& flag : kRequestFlags) {
      out.Text().AppendFormat(flag.format, (*flags & flag.mask) != 0 ? "yes" : "no");
    }
  }

  const auto lifetime = reader.U16();
  if (!lifetime) return;
  out.AddUInt16(a11 ? ATTR_ID_A11_SESSION_LIFETIME : ATTR_ID_MIP_SESSION_LIFETIME, *lifetime);
  out.Print("Lifetime: %u \n", static_cast<unsigned>(*lifetime));

  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_ADDRESS, "Home Address: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_AGENT, "Home Agent: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_CARE_OF_ADDRESS, "Care-of-Address: %d.%d.%d.%d \n")) return;
  if (!DecodeIdentificationField(reader, out)) return;

  DecodeExtensionsAfter(payload, count, kRequestFixedSize, sink, text);
}
