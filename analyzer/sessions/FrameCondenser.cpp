#include "analyzer/sessions/FrameCondenser.h"

#include <algorithm>
#include <functional>
#include <string_view>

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

// The standard library's hash, never 0 (0 stands for "no NAI"); it takes
// eight bytes a step, where FNV-1a took one, a third of the condensing of
// a Mobile IP frame.
std::uint64_t NaiHash(std::string_view nai) {
  const std::uint64_t hash = std::hash<std::string_view>{}(nai);
  return hash == 0 ? 1 : hash;
}

}  // namespace

FrameCondenser::FrameCondenser() {
  struct Named {
    const char* name;
    Field field;
  };
  constexpr Named kAttributes[] = {
      {"ATTR_ID_A11_MESSAGE_TYPE", Field::A11MessageType},
      {"ATTR_ID_MIP_MESSAGE_TYPE", Field::MobileIpMessageType},
      {"ATTR_ID_A11_REG_REPLY_CODE", Field::Code},
      {"ATTR_ID_MIP_REG_REPLY_CODE", Field::Code},
      {"ATTR_ID_A11_REG_UPDATE_STATUS", Field::Code},
      {"ATTR_ID_A11_SESSION_LIFETIME", Field::Lifetime},
      {"ATTR_ID_MIP_SESSION_LIFETIME", Field::Lifetime},
      {"ATTR_ID_A11_PSI", Field::Psi},
      {"ATTR_ID_CDMA_IMSI", Field::Imsi},
      {"ATTR_ID_MIP_IDENTIFICATION", Field::Identification},
      {"ATTR_ID_MIP_HOME_ADDRESS", Field::HomeAddress},
      {"ATTR_ID_MIP_HOME_AGENT", Field::HomeAgent},
      {"ATTR_ID_CDMA_A11_RECTYPE", Field::RecordType},
      {"ATTR_ID_A11_PANID", Field::Panid},
      {"ATTR_ID_A11_CANID", Field::Canid},
      {"ATTR_ID_MIP_MOBILE_NODE_NAI", Field::Nai},
  };
  std::vector<std::pair<std::int32_t, Field>> resolved;
  for (const Named& attribute : kAttributes) {
    const std::int32_t id = Lookup(attribute.name);
    if (id >= 0) resolved.emplace_back(id, attribute.field);
  }
  if (resolved.empty()) return;
  const auto [lowest, highest] = std::minmax_element(resolved.begin(), resolved.end());
  // The schema hands out identifiers close together; a table over their
  // span finds an attribute's field in one step.
  firstId_ = lowest->first;
  fields_.assign(static_cast<std::size_t>(highest->first - lowest->first) + 1, Field::None);
  for (const auto& [id, field] : resolved) fields_[static_cast<std::size_t>(id - firstId_)] = field;
}

// Inlined in the loop over the frame's attributes: a call for each of
// the half dozen that matter took a sixth of the condensing.
[[gnu::always_inline]] inline void FrameCondenser::Apply(Field field, const qvanalyze::RecordedAttribute& attribute,
                           const qvanalyze::DecodedPayload& decoded, SessionFrame& out) const {
  const std::uint64_t value = attribute.bits;
  switch (field) {
    case Field::None: return;
    case Field::A11MessageType:
    case Field::MobileIpMessageType:
      // The first message type names the frame's protocol and message.
      if (out.protocol != Protocol::None) return;
      out.protocol = field == Field::A11MessageType ? Protocol::A11 : Protocol::MobileIp;
      out.messageType = static_cast<std::uint8_t>(value);
      out.kind = KindOf(out.messageType);
      return;
    case Field::Code:
      out.hasCode = true;
      out.code = static_cast<std::uint8_t>(value);
      return;
    case Field::Lifetime:
      out.hasLifetime = true;
      out.lifetime = static_cast<std::uint16_t>(value);
      return;
    case Field::Psi:
      out.hasPsi = true;
      out.psi = static_cast<std::uint32_t>(value);
      return;
    case Field::Imsi:
      out.hasImsi = true;
      out.imsi = value;
      return;
    case Field::Identification:
      out.hasIdentification = true;
      out.identification = value;
      return;
    case Field::HomeAddress:
      out.hasHomeAddress = true;
      out.homeAddress = static_cast<std::uint32_t>(value);
      return;
    case Field::HomeAgent:
      out.hasHomeAgent = true;
      out.homeAgent = static_cast<std::uint32_t>(value);
      return;
    case Field::RecordType:
      if (value >= kFirstRecordType && value < kFirstRecordType + kAirlinkRecordKinds) {
        std::uint8_t& count = out.airlink[value - kFirstRecordType];
        if (count < 255) ++count;
      }
      return;
    case Field::Panid: out.panid = static_cast<std::uint32_t>(value); return;
    case Field::Canid: out.canid = static_cast<std::uint32_t>(value); return;
    case Field::Nai: {
      if (decoded.sink == nullptr || out.naiHash != 0) return;
      const std::string_view nai = decoded.sink->StringValue(attribute);
      out.naiHash = NaiHash(nai);
      out.naiLength = static_cast<std::uint8_t>(std::min(nai.size(), kNaiKept));
      std::copy_n(nai.data(), out.naiLength, out.nai.data());
      return;
    }
  }
}

void FrameCondenser::Condense(const qvanalyze::FrameReport& frame, SessionFrame& out) const {
  // The values only: clearing the whole record, the NAI's bytes included,
  // took a string store, slow to start, a tenth of the condensing.
  static_cast<FrameValues&>(out) = FrameValues{};
  out.frameNumber = frame.frameNumber;
  out.micros = frame.seconds * 1000000 + frame.Microseconds();
  out.source = frame.datagram->source;
  out.destination = frame.datagram->destination;
  out.sourcePort = frame.datagram->sourcePort;
  out.destinationPort = frame.datagram->destinationPort;
  const qvanalyze::DecodedPayload& decoded = *frame.decoded;
  // Held in locals: the record's stores could otherwise alias them.
  const Field* const fields = fields_.data();
  const std::size_t fieldCount = fields_.size();
  const std::int64_t firstId = firstId_;
  for (const qvanalyze::RecordedAttribute& attribute : decoded.attributes) {
    const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(attribute.id) - firstId);
    // Most of a frame's attributes are none of the sessions' business.
    if (index < fieldCount && fields[index] != Field::None) Apply(fields[index], attribute, decoded, out);
  }
}

}  // namespace qvsessions
