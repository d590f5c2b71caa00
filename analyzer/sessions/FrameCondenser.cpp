#include "analyzer/sessions/FrameCondenser.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "analyzer/base/UtcTime.h"
#include "host/AttributeTable.h"
#include "host/MessageTypes.h"
#include "host/SharedMain.h"

namespace qvsessions {

namespace {

std::int32_t Lookup(qvo_shared::Attribute attribute) {
  return GetSchemaDefsDynamic()->GetAttributeId(qvo_shared::RowOf(attribute).name);
}

struct KindOfType {
  std::uint8_t type;
  MessageKind kind;
};

// The same numbers on both ports, as the statistics count them.
constexpr KindOfType kMessageKinds[] = {
    {message_type::kRegistrationRequest, MessageKind::Request},
    {message_type::kRegistrationReply, MessageKind::Reply},
    {message_type::kRegistrationUpdate, MessageKind::Update},
    {message_type::kRegistrationAcknowledge, MessageKind::Acknowledge},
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

// Airlink records are counted per type, up to 255 a frame.
void CountAirlinkRecord(std::uint64_t type, std::array<std::uint8_t, kAirlinkRecordKinds>& counts) {
  if (type >= kFirstRecordType && type < kFirstRecordType + kAirlinkRecordKinds) {
    std::uint8_t& count = counts[type - kFirstRecordType];
    if (count < 255) ++count;
  }
}

// What one frame's attributes set, slot by slot, as they come: most slots
// keep their last value, the message type and the NAI their first; the
// airlink records are counted. A slot no attribute set reads zero; only
// its mark is cleared for each frame.
class FrameSlots {
 public:
  using Slot = FrameCondenser::Slot;

  void Clear() noexcept {
    has_ = {};
    a11_ = false;
    airlink_ = {};
    hasNai_ = false;
    naiHash_ = 0;
    naiLength_ = 0;
  }

  // Without a branch on the slot: a frame's two dozen attributes come in an
  // order the processor cannot foresee, and a switch on each mispredicted
  // about every other one. The few of their own (the message type, the NAI
  // and the airlink records) come once or twice a frame and are the only
  // branch. `nai`: the value, should the slot be the NAI's.
  void Note(Slot slot, std::int32_t id, std::uint64_t bits, const FrameCondenser::SlotTable& table,
            std::string_view nai = {}) noexcept {
    if (slot >= FrameCondenser::kMessageType) [[unlikely]] {
      NoteOwn(slot, id, bits, table, nai);
      return;
    }
    bits_[slot] = bits;
    has_[slot] = true;
  }

  void Fill(SessionFrame& out) const noexcept {
    if (Has(FrameCondenser::kMessageType)) {
      out.protocol = a11_ ? Protocol::A11 : Protocol::MobileIp;
    } else {
      out.protocol = Protocol::None;
    }
    out.messageType = static_cast<std::uint8_t>(Value(FrameCondenser::kMessageType));
    out.kind = kKindOfType[out.messageType];
    out.hasCode = Has(FrameCondenser::kCode);
    out.code = static_cast<std::uint8_t>(Value(FrameCondenser::kCode));
    out.hasLifetime = Has(FrameCondenser::kLifetime);
    out.lifetime = static_cast<std::uint16_t>(Value(FrameCondenser::kLifetime));
    out.hasPsi = Has(FrameCondenser::kPsi);
    out.psi = static_cast<std::uint32_t>(Value(FrameCondenser::kPsi));
    out.hasImsi = Has(FrameCondenser::kImsi);
    out.imsi = Value(FrameCondenser::kImsi);
    out.hasIdentification = Has(FrameCondenser::kIdentification);
    out.identification = Value(FrameCondenser::kIdentification);
    out.hasHomeAddress = Has(FrameCondenser::kHomeAddress);
    out.homeAddress = static_cast<std::uint32_t>(Value(FrameCondenser::kHomeAddress));
    out.hasHomeAgent = Has(FrameCondenser::kHomeAgent);
    out.homeAgent = static_cast<std::uint32_t>(Value(FrameCondenser::kHomeAgent));
    out.panid = static_cast<std::uint32_t>(Value(FrameCondenser::kPanid));
    out.canid = static_cast<std::uint32_t>(Value(FrameCondenser::kCanid));
    out.hasServiceOption = Has(FrameCondenser::kServiceOption);
    out.serviceOption = static_cast<std::uint16_t>(Value(FrameCondenser::kServiceOption));
    out.airlink = airlink_;
    out.hasNai = hasNai_;
    out.naiHash = naiHash_;
    out.naiLength = naiLength_;
    std::copy_n(nai_.data(), naiLength_, out.nai.data());
  }

 private:
  bool Has(Slot slot) const noexcept { return has_[slot]; }
  std::uint64_t Value(Slot slot) const noexcept { return has_[slot] ? bits_[slot] : 0; }

  // Out of line, so that the common path saves no registers for it.
  [[gnu::noinline]] void NoteOwn(Slot slot, std::int32_t id, std::uint64_t bits, const FrameCondenser::SlotTable& table,
                                 std::string_view nai) noexcept {
    if (slot == FrameCondenser::kRecordType) {
      CountAirlinkRecord(bits, airlink_);
      return;
    }
    if (Has(slot)) return;
    has_[slot] = true;
    if (slot == FrameCondenser::kMessageType) {
      bits_[slot] = bits;
      a11_ = id == table.a11MessageTypeId;
    } else {
      hasNai_ = true;
      naiHash_ = nai.size() > kNaiKept ? NaiHash(nai) : 0;
      naiLength_ = static_cast<std::uint8_t>(std::min(nai.size(), kNaiKept));
      std::copy_n(nai.data(), naiLength_, nai_.data());
    }
  }

  std::array<std::uint64_t, FrameCondenser::kSlots> bits_{};
  // A line's worth of marks, cleared in one store.
  std::array<bool, 16> has_{};
  static_assert(FrameCondenser::kSlots <= 16);
  bool a11_ = false;  // the message type is A11's
  std::array<std::uint8_t, kAirlinkRecordKinds> airlink_{};
  bool hasNai_ = false;
  std::uint64_t naiHash_ = 0;
  std::uint8_t naiLength_ = 0;
  std::array<char, kNaiKept> nai_{};
};

// A time farther than this from 1970 (some 73,000 years) stands at it, so
// that the tracker may add timeouts and take differences without overflow.
constexpr std::int64_t kFarthestMicros = std::int64_t{1} << 61;

// The frame's place: its number, time, addresses and ports.
void CondensePlace(const qvanalyze::DecodedFrame& frame, SessionFrame& out) {
  out.frameNumber = frame.frameNumber;
  out.micros = std::clamp(qvanalyze::CaptureMicroseconds(frame.seconds, frame.fraction, frame.fractionDigits),
                          -kFarthestMicros, kFarthestMicros);
  out.source = frame.datagram->source;
  out.destination = frame.datagram->destination;
  out.sourcePort = frame.datagram->sourcePort;
  out.destinationPort = frame.datagram->destinationPort;
}

}  // namespace

FrameCondenser::FrameCondenser() {
  using qvo_shared::Attribute;
  struct AttributeSlot {
    Attribute attribute;
    Slot slot;
  };
  constexpr AttributeSlot kAttributes[] = {
      {Attribute::ATTR_ID_A11_MESSAGE_TYPE, kMessageType},
      {Attribute::ATTR_ID_MIP_MESSAGE_TYPE, kMessageType},
      {Attribute::ATTR_ID_A11_REG_REPLY_CODE, kCode},
      {Attribute::ATTR_ID_MIP_REG_REPLY_CODE, kCode},
      {Attribute::ATTR_ID_A11_REG_UPDATE_STATUS, kCode},
      {Attribute::ATTR_ID_A11_SESSION_LIFETIME, kLifetime},
      {Attribute::ATTR_ID_MIP_SESSION_LIFETIME, kLifetime},
      {Attribute::ATTR_ID_A11_PSI, kPsi},
      {Attribute::ATTR_ID_CDMA_IMSI, kImsi},
      {Attribute::ATTR_ID_MIP_IDENTIFICATION, kIdentification},
      {Attribute::ATTR_ID_MIP_HOME_ADDRESS, kHomeAddress},
      {Attribute::ATTR_ID_MIP_HOME_AGENT, kHomeAgent},
      {Attribute::ATTR_ID_CDMA_A11_RECTYPE, kRecordType},
      {Attribute::ATTR_ID_A11_PANID, kPanid},
      {Attribute::ATTR_ID_A11_CANID, kCanid},
      {Attribute::ATTR_ID_A11_CDMA_SERVICE_OPTION, kServiceOption},
      {Attribute::ATTR_ID_MIP_MOBILE_NODE_NAI, kNai},
  };
  table_.a11MessageTypeId = Lookup(Attribute::ATTR_ID_A11_MESSAGE_TYPE);
  std::vector<std::pair<std::int32_t, Slot>> resolved;
  for (const AttributeSlot& attribute : kAttributes) {
    const std::int32_t id = Lookup(attribute.attribute);
    if (id >= 0) resolved.emplace_back(id, attribute.slot);
  }
  if (resolved.empty()) {
    table_.slots.assign(1, kIgnored);
    return;
  }
  const auto [lowest, highest] = std::minmax_element(resolved.begin(), resolved.end());
  // The schema hands out identifiers close together; a table over their
  // span finds an attribute's slot in one step.
  table_.firstId = lowest->first;
  table_.slots.assign(static_cast<std::size_t>(highest->first - lowest->first) + 2, kIgnored);
  for (const auto& [id, slot] : resolved) table_.slots[static_cast<std::size_t>(id - table_.firstId)] = slot;
  table_.lastIndex = table_.slots.size() - 1;
}

void FrameCondenser::Condense(const qvanalyze::DecodedFrame& frame, SessionFrame& out) const {
  CondensePlace(frame, out);
  const qvanalyze::DecodedPayload& decoded = *frame.decoded;
  FrameSlots slots;
  for (const qvanalyze::RecordedAttribute& attribute : decoded.attributes) {
    const Slot slot = table_.Of(attribute.id);
    if (slot == kNai) [[unlikely]] {
      if (decoded.sink != nullptr) slots.Note(slot, attribute.id, attribute.bits, table_, decoded.sink->StringValue(attribute));
      continue;
    }
    slots.Note(slot, attribute.id, attribute.bits, table_);
  }
  slots.Fill(out);
}

class CondensingSink::Slots final : public FrameSlots {};

CondensingSink::CondensingSink(const FrameCondenser& condenser)
    : table_(condenser.table_), slots_(std::make_unique<Slots>()) {}

CondensingSink::~CondensingSink() = default;

void CondensingSink::StartFrame() noexcept { slots_->Clear(); }

void CondensingSink::Condense(const qvanalyze::DecodedFrame& frame, SessionFrame& out) const {
  CondensePlace(frame, out);
  slots_->Fill(out);
}

HRESULT CondensingSink::TakeBits(std::int32_t id, qvanalyze::SinkOperation, std::uint64_t bits) noexcept {
  slots_->Note(table_.Of(id), id, bits, table_);
  return S_OK;
}

HRESULT CondensingSink::TakeString(std::int32_t id, const char* value) noexcept {
  const FrameCondenser::Slot slot = table_.Of(id);
  // A string's own bits are 0, as recorded; only the NAI's text is read.
  slots_->Note(slot, id, 0, table_, slot == FrameCondenser::kNai ? std::string_view(value) : std::string_view());
  return S_OK;
}

}  // namespace qvsessions
