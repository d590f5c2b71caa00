#include "analyzer/sessions/FrameCondenser.h"

#include <algorithm>
#include <array>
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

// The kind of every message type, looked up in one step.
constexpr std::array<MessageKind, 256> kKindOfType = [] {
  std::array<MessageKind, 256> kinds{};
  for (const KindOfType& row : kMessageKinds) kinds[row.type] = row.kind;
  return kinds;
}();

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

// Airlink records are counted per type, up to 255 a frame.
void CountAirlinkRecord(std::uint64_t type, std::array<std::uint8_t, kAirlinkRecordKinds>& counts) {
  if (type >= kFirstRecordType && type < kFirstRecordType + kAirlinkRecordKinds) {
    std::uint8_t& count = counts[type - kFirstRecordType];
    if (count < 255) ++count;
  }
}

}  // namespace

FrameCondenser::FrameCondenser() {
  struct Named {
    const char* name;
    Slot slot;
  };
  constexpr Named kAttributes[] = {
      {"ATTR_ID_A11_MESSAGE_TYPE", kMessageType},
      {"ATTR_ID_MIP_MESSAGE_TYPE", kMessageType},
      {"ATTR_ID_A11_REG_REPLY_CODE", kCode},
      {"ATTR_ID_MIP_REG_REPLY_CODE", kCode},
      {"ATTR_ID_A11_REG_UPDATE_STATUS", kCode},
      {"ATTR_ID_A11_SESSION_LIFETIME", kLifetime},
      {"ATTR_ID_MIP_SESSION_LIFETIME", kLifetime},
      {"ATTR_ID_A11_PSI", kPsi},
      {"ATTR_ID_CDMA_IMSI", kImsi},
      {"ATTR_ID_MIP_IDENTIFICATION", kIdentification},
      {"ATTR_ID_MIP_HOME_ADDRESS", kHomeAddress},
      {"ATTR_ID_MIP_HOME_AGENT", kHomeAgent},
      {"ATTR_ID_CDMA_A11_RECTYPE", kRecordType},
      {"ATTR_ID_A11_PANID", kPanid},
      {"ATTR_ID_A11_CANID", kCanid},
      {"ATTR_ID_MIP_MOBILE_NODE_NAI", kNai},
  };
  a11MessageTypeId_ = Lookup("ATTR_ID_A11_MESSAGE_TYPE");
  std::vector<std::pair<std::int32_t, Slot>> resolved;
  for (const Named& attribute : kAttributes) {
    const std::int32_t id = Lookup(attribute.name);
    if (id >= 0) resolved.emplace_back(id, attribute.slot);
  }
  if (resolved.empty()) {
    slots_.assign(1, kIgnored);
    return;
  }
  const auto [lowest, highest] = std::minmax_element(resolved.begin(), resolved.end());
  // The schema hands out identifiers close together; a table over their
  // span finds an attribute's slot in one step.
  firstId_ = lowest->first;
  slots_.assign(static_cast<std::size_t>(highest->first - lowest->first) + 2, kIgnored);
  for (const auto& [id, slot] : resolved) slots_[static_cast<std::size_t>(id - firstId_)] = slot;
}

// Without a branch on each attribute's kind: a frame's two dozen
// attributes come in an order the processor cannot foresee, and a switch
// on each mispredicted about every other one, most of the condensing's
// time. The loop only notes where each slot's attribute is; the values are
// taken after it, every field written whether its attribute came or not.
// The few attributes of their own (the message type and the NAI, the first
// of which counts, and the airlink records, each counted) come once or
// twice a frame, and are the only branch.
void FrameCondenser::Condense(const qvanalyze::FrameReport& frame, SessionFrame& out) const {
  out.frameNumber = frame.frameNumber;
  out.micros = frame.seconds * 1000000 + frame.Microseconds();
  out.source = frame.datagram->source;
  out.destination = frame.datagram->destination;
  out.sourcePort = frame.datagram->sourcePort;
  out.destinationPort = frame.datagram->destinationPort;
  out.airlink = {};
  const qvanalyze::DecodedPayload& decoded = *frame.decoded;

  // A slot with no attribute reads this one's zeros. Copied from a
  // constant, the slots take a few wide stores: filled, one store each, a
  // tenth of the condensing.
  static constexpr qvanalyze::RecordedAttribute kAbsent{};
  using Where = std::array<const qvanalyze::RecordedAttribute*, kSlots>;
  static constexpr Where kNoneYet = [] {
    Where none{};
    none.fill(&kAbsent);
    return none;
  }();
  Where where = kNoneYet;
  // Held in locals: the record's stores could otherwise alias them.
  const Slot* const slots = slots_.data();
  const std::size_t lastIndex = slots_.size() - 1;  // kIgnored
  const std::int64_t firstId = firstId_;
  for (const qvanalyze::RecordedAttribute& attribute : decoded.attributes) {
    // An identifier outside the table reads its last entry, kIgnored.
    const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(attribute.id) - firstId);
    const Slot slot = slots[std::min(index, lastIndex)];
    if (slot >= kMessageType) [[unlikely]] {
      if (slot == kRecordType) {
        CountAirlinkRecord(attribute.bits, out.airlink);
      } else if (where[slot] == &kAbsent) {
        where[slot] = &attribute;
      }
      continue;
    }
    where[slot] = &attribute;
  }

  const auto has = [&where](Slot slot) { return where[slot] != &kAbsent; };
  const auto value = [&where](Slot slot) { return where[slot]->bits; };
  if (has(kMessageType)) {
    out.protocol = where[kMessageType]->id == a11MessageTypeId_ ? Protocol::A11 : Protocol::MobileIp;
  } else {
    out.protocol = Protocol::None;
  }
  out.messageType = static_cast<std::uint8_t>(value(kMessageType));
  out.kind = kKindOfType[out.messageType];
  out.hasCode = has(kCode);
  out.code = static_cast<std::uint8_t>(value(kCode));
  out.hasLifetime = has(kLifetime);
  out.lifetime = static_cast<std::uint16_t>(value(kLifetime));
  out.hasPsi = has(kPsi);
  out.psi = static_cast<std::uint32_t>(value(kPsi));
  out.hasImsi = has(kImsi);
  out.imsi = value(kImsi);
  out.hasIdentification = has(kIdentification);
  out.identification = value(kIdentification);
  out.hasHomeAddress = has(kHomeAddress);
  out.homeAddress = static_cast<std::uint32_t>(value(kHomeAddress));
  out.hasHomeAgent = has(kHomeAgent);
  out.homeAgent = static_cast<std::uint32_t>(value(kHomeAgent));
  out.panid = static_cast<std::uint32_t>(value(kPanid));
  out.canid = static_cast<std::uint32_t>(value(kCanid));
  out.naiHash = 0;
  out.naiLength = 0;
  if (has(kNai) && decoded.sink != nullptr) {
    const std::string_view nai = decoded.sink->StringValue(*where[kNai]);
    out.naiHash = NaiHash(nai);
    out.naiLength = static_cast<std::uint8_t>(std::min(nai.size(), kNaiKept));
    std::copy_n(nai.data(), out.naiLength, out.nai.data());
  }
}

}  // namespace qvsessions
