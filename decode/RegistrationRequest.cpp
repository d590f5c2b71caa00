// The Registration Request (message type 1), RFC 3344 section 3.3, as A11
// uses it too: flags, lifetime, home address, home agent, care-of address,
// identification, then the extensions.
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

}  // namespace

template <bool kText>
ByteReader DecodeRegistrationRequest(ByteReader message, FrameOutput<kText>& out, const Protocol& protocol) {
  out.Write("Registration Request\n");

  const auto flags = message.U8();
  if (!flags) return message;
  if (out.ProducesText()) {
    out.Write("Flags:\n");
    for (const FlagLine& flag : kRequestFlags) out.Write((*flags & flag.mask) != 0 ? flag.set : flag.clear);
  }

  if (!DecodeLifetimeField(message, out, protocol.requestLifetime)) return message;
  if (!DecodeAddressField<"Home Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_ADDRESS)) return message;
  if (!DecodeAddressField<"Home Agent: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_HOME_AGENT)) return message;
  if (!DecodeAddressField<"Care-of-Address: %d.%d.%d.%d \n">(message, out, ATTR_ID_MIP_CARE_OF_ADDRESS)) return message;
  if (!DecodeIdentificationField(message, out)) return message;

  return DecodeExtensions(message, out, protocol);
}
QV_DECODER_FOR_BOTH_OUTPUTS(DecodeRegistrationRequest);
