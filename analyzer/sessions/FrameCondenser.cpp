#include "analyzer/sessions/FrameCondenser.h"

#include <algorithm>

#include "host/SharedMain.h"

namespace qvsessions {

namespace {

std::int32_t Lookup(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

struct KindOfType {
  std::uint8_t type;
  MessageKind kind;
};

// The same numbers on both ports, as the statistics count them.
constexpr KindOfType kMessageKinds[] = {
    {1, MessageKind::Request},
    {3, MessageKind::Reply},
    {20, MessageKind::Update},
    {21, MessageKind::Acknowledge},
};

MessageKind KindOf(std::uint8_t type) {
  for (const KindOfType& row : kMessageKinds) {
    if (row.type == type) return row.kind;
  }
  return MessageKind::Other;
}

// Record Type values of 3GPP2 accounting: 1 connection setup, 2 active
// start, 3 active stop, 4 short data burst.
constexpr std::uint64_t kFirstRecordType = 1;

// 64-bit FNV-1a, never 0 (0 stands for "no NAI").
std::uint64_t NaiHash(std::string_view nai) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : nai) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
  return hash == 0 ? 1 : hash;
}

}  // namespace

FrameCondenser::FrameCondenser()
    : ids_{Lookup("ATTR_ID_A11_MESSAGE_TYPE"),    Lookup("ATTR_ID_MIP_MESSAGE_TYPE"),
           Lookup("ATTR_ID_A11_REG_REPLY_CODE"),  Lookup("ATTR_ID_MIP_REG_REPLY_CODE"),
           Lookup("ATTR_ID_A11_REG_UPDATE_STATUS"), Lookup("ATTR_ID_A11_SESSION_LIFETIME"),
           Lookup("ATTR_ID_MIP_SESSION_LIFETIME"), Lookup("ATTR_ID_A11_PSI"),
           Lookup("ATTR_ID_CDMA_IMSI"),           Lookup("ATTR_ID_MIP_IDENTIFICATION"),
           Lookup("ATTR_ID_MIP_HOME_ADDRESS"),    Lookup("ATTR_ID_MIP_HOME_AGENT"),
           Lookup("ATTR_ID_CDMA_A11_RECTYPE"),    Lookup("ATTR_ID_A11_PANID"),
           Lookup("ATTR_ID_A11_CANID"),           Lookup("ATTR_ID_MIP_MOBILE_NODE_NAI")} {}

void FrameCondenser::Condense(const qvanalyze::FrameReport& frame, SessionFrame& out) const {
  out = SessionFrame{};
  out.frameNumber = frame.frameNumber;
  out.micros = frame.seconds * 1000000 + frame.Microseconds();
  out.source = frame.datagram->source;
  out.destination = frame.datagram->destination;
  out.sourcePort = frame.datagram->sourcePort;
  out.destinationPort = frame.datagram->destinationPort;

  const qvanalyze::DecodedPayload& decoded = *frame.decoded;
  for (const qvanalyze::RecordedAttribute& attribute : decoded.attributes) {
    const std::int32_t id = attribute.id;
    const std::uint64_t value = attribute.bits;
    if (id == ids_.a11MessageType || id == ids_.mipMessageType) {
      // The first message type names the frame's protocol and message.
      if (out.protocol != Protocol::None) continue;
      out.protocol = id == ids_.a11MessageType ? Protocol::A11 : Protocol::MobileIp;
      out.messageType = static_cast<std::uint8_t>(value);
      out.kind = KindOf(out.messageType);
    } else if (id == ids_.a11ReplyCode || id == ids_.mipReplyCode || id == ids_.a11UpdateStatus) {
      out.hasCode = true;
      out.code = static_cast<std::uint8_t>(value);
    } else if (id == ids_.a11Lifetime || id == ids_.mipLifetime) {
      out.hasLifetime = true;
      out.lifetime = static_cast<std::uint16_t>(value);
    } else if (id == ids_.psi) {
      out.hasPsi = true;
      out.psi = static_cast<std::uint32_t>(value);
    } else if (id == ids_.imsi) {
      out.hasImsi = true;
      out.imsi = value;
    } else if (id == ids_.identification) {
      out.hasIdentification = true;
      out.identification = value;
    } else if (id == ids_.homeAddress) {
      out.hasHomeAddress = true;
      out.homeAddress = static_cast<std::uint32_t>(value);
    } else if (id == ids_.homeAgent) {
      out.hasHomeAgent = true;
      out.homeAgent = static_cast<std::uint32_t>(value);
    } else if (id == ids_.recordType) {
      if (value >= kFirstRecordType && value < kFirstRecordType + kAirlinkRecordKinds) {
        std::uint8_t& count = out.airlink[value - kFirstRecordType];
        if (count < 255) ++count;
      }
    } else if (id == ids_.panid) {
      out.panid = static_cast<std::uint32_t>(value);
    } else if (id == ids_.canid) {
      out.canid = static_cast<std::uint32_t>(value);
    } else if (id == ids_.nai && decoded.sink != nullptr && out.naiHash == 0) {
      const std::string_view nai = decoded.sink->StringValue(attribute);
      out.naiHash = NaiHash(nai);
      out.naiLength = static_cast<std::uint8_t>(std::min(nai.size(), kNaiKept));
      std::copy_n(nai.data(), out.naiLength, out.nai.data());
    }
  }
}

}  // namespace qvsessions
