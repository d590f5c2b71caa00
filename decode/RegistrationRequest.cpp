#include <string_view>

#include "decode/Decoders.h"
#include "decode/MessageFields.h"
#include "host/AttributeIds.h"

namespace {

// A flag's line, "  <name>: %s\n" with "yes" or "no", in both its forms, so
// that it is appended whole and not formatted.
struct FlagLine {
  std::uint8_t mask;
  std::string_view set;
  std::string_view clear;
};

// Lowest bit first, the order in which the lines are written.
constexpr FlagLine kRequestFlags[] = {
    {0x01, "  Reserved Bit: yes\n", "  Reserved Bit: no\n"},
    {0x02, "  Reverse Tunneling: yes\n", "  Reverse Tunneling: no\n"},
    {0x04, "  V.J. Compression: yes\n", "  V.J. Compression: no\n"},
    {0x08, "  GRE Encapsulation: yes\n", "  GRE Encapsulation: no\n"},
    {0x10, "  Minimal Encapsulation: yes\n", "  Minimal Encapsulation: no\n"},
    {0x20, "  Decapsulation by mobile node: yes\n", "  Decapsulation by mobile node: no\n"},
    {0x40, "  Broadcast Datagrams: yes\n", "  Broadcast Datagrams: no\n"},
    {0x80, "  Simultaneous Bindings: yes\n", "  Simultaneous Bindings: no\n"},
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
    for (const FlagLine& flag : kRequestFlags) out.Write((*flags & flag.mask) != 0 ? flag.set : flag.clear);
  }

  const auto lifetime = reader.U16();
  if (!lifetime) return;
  out.AddUInt16(a11 ? ATTR_ID_A11_SESSION_LIFETIME : ATTR_ID_MIP_SESSION_LIFETIME, *lifetime);
  if (out.ProducesText()) out.Print("Lifetime: %u \n", static_cast<unsigned>(*lifetime));

  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_ADDRESS, "Home Address: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_HOME_AGENT, "Home Agent: %d.%d.%d.%d \n")) return;
  if (!DecodeAddressField(reader, out, ATTR_ID_MIP_CARE_OF_ADDRESS, "Care-of-Address: %d.%d.%d.%d \n")) return;
  if (!DecodeIdentificationField(reader, out)) return;

  DecodeExtensionsAfter(payload, count, kRequestFixedSize, sink, text);
}
