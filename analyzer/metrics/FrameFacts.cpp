#include "analyzer/metrics/FrameFacts.h"

#include <algorithm>
#include <cstring>


namespace qvmetrics {

namespace {

using qvo_shared::AttributeRole;

// The row of kProtocols whose attributes carry `protocol`, or kProtocolCount.
std::size_t ProtocolIndex(const char* protocol) noexcept {
  if (protocol == nullptr) return kProtocolCount;
  for (std::size_t index = 0; index < kProtocolCount; ++index) {
    if (std::strcmp(kProtocols[index].schemaProtocol, protocol) == 0) return index;
  }
  return kProtocolCount;
}

}  // namespace

std::array<ProtocolAttributes, kProtocolCount> FindProtocolAttributes() {
  std::array<ProtocolAttributes, kProtocolCount> found{};
  for (const qvo_shared::SchemaAttribute& attribute : qvo_shared::SchemaAttributes()) {
    const std::size_t protocol = ProtocolIndex(attribute.protocol);
    if (protocol == kProtocolCount) continue;
    if (attribute.role == AttributeRole::MessageType) found[protocol].messageType = &attribute;
    if (attribute.role == AttributeRole::ReplyCode) found[protocol].replyCode = &attribute;
  }
  return found;
}

std::optional<qvanalyze::IpAddress> PeerKey::Sender() const {
  if ((words_[0] & kSenderNamed) == 0) return std::nullopt;
  qvanalyze::IpAddress address;
  address.version = static_cast<std::uint8_t>(words_[0] >> kSenderVersionShift);
  std::memcpy(address.bytes.data(), &words_[1], 16);
  return address;
}

qvanalyze::IpAddress PeerKey::Receiver() const {
  qvanalyze::IpAddress address;
  address.version = static_cast<std::uint8_t>(words_[0]);
  std::memcpy(address.bytes.data(), &words_[3], 16);
  return address;
}

FactsReader::FactsReader() {
  const std::array<ProtocolAttributes, kProtocolCount> attributes = FindProtocolAttributes();
  std::vector<std::pair<std::int32_t, std::uint8_t>> slots;
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    const auto first = static_cast<std::uint8_t>(1 + 2 * protocol);
    if (attributes[protocol].messageType != nullptr) slots.emplace_back(attributes[protocol].messageType->id, first);
    if (attributes[protocol].replyCode != nullptr) slots.emplace_back(attributes[protocol].replyCode->id, first + 1);
  }
  if (slots.empty()) return;
  firstId_ = std::min_element(slots.begin(), slots.end())->first;
  for (const auto& [id, slot] : slots) {
    const auto index = static_cast<std::size_t>(id - firstId_);
    if (index < kSlots) slots_[index] = slot;
  }
}

void FactsReader::Read(std::span<const qvanalyze::RecordedAttribute> attributes, ValueFacts& facts) const noexcept {
  facts = ValueFacts{};
  for (const qvanalyze::RecordedAttribute& attribute : attributes) {
    if (attribute.operation != qvanalyze::SinkOperation::AddString) Take(attribute.id, attribute.bits, facts);
  }
}

}  // namespace qvmetrics
