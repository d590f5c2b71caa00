/*
 * Reduces frames and sessions to the small values the counters are indexed by. FactsOf finds the
 * protocol's row in kProtocols first, then judges the code by that row's threshold and builds the
 * PeerKey of a Request or Reply; SessionPeer builds the same kind of key from a session. Both
 * leave the sender out by the same rule, so equal addresses give equal keys. A key's hash is
 * worked out once, when the key is made.
 */
#include "analyzer/metrics/FrameFacts.h"

#include <cstring>

namespace qvmetrics {

namespace {

using qvo_shared::AttributeRole;

// The row of kProtocols whose attributes carry `protocol`, or kProtocolCount.
std::size_t SchemaProtocolIndex(const char* protocol) noexcept {
  if (protocol == nullptr) return kProtocolCount;
  for (std::size_t index = 0; index < kProtocolCount; ++index) {
    if (std::strcmp(kProtocols[index].schemaProtocol, protocol) == 0) return index;
  }
  return kProtocolCount;
}

// Callers compare the result with kUntyped before they index kProtocols with it: 0xFF lies far
// past the last row.
std::uint8_t ProtocolIndex(qvsessions::Protocol protocol) noexcept {
  for (std::size_t index = 0; index < kProtocolCount; ++index) {
    if (kProtocols[index].protocol == protocol) return static_cast<std::uint8_t>(index);
  }
  return FrameFacts::kUntyped;
}

// The words are copied out as they lie in memory, low first and without byte swapping, so WordsOf
// has to load them in the same order.
qvanalyze::IpAddress AddressOf(const qvsessions::AddressWords& words) {
  qvanalyze::IpAddress address;
  address.version = words.version;
  std::memcpy(address.bytes.data(), &words.low, sizeof words.low);
  std::memcpy(address.bytes.data() + sizeof words.low, &words.high, sizeof words.high);
  return address;
}

// Each word times an odd constant of its own, then mixed down (the
// finalizer of SplitMix64), so that keys that differ in any byte spread.
std::size_t HashOf(std::uint64_t head, const qvsessions::AddressWords& sender,
                   const qvsessions::AddressWords& receiver) noexcept {
  // Sender and receiver words have different multipliers, so that two addresses that change places
  // do not simply give the same hash.
  std::uint64_t hash = head ^ (sender.low * 0x9E3779B97F4A7C15ULL) ^ (sender.high * 0xC2B2AE3D27D4EB4FULL) ^
                       (receiver.low * 0x165667B19E3779F9ULL) ^ (receiver.high * 0xD6E8FEB86659FD93ULL);
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

}  // namespace

std::array<ProtocolAttributes, kProtocolCount> FindProtocolAttributes() {
  std::array<ProtocolAttributes, kProtocolCount> found{};
  for (const qvo_shared::SchemaAttribute& attribute : qvo_shared::SchemaAttributes()) {
    const std::size_t protocol = SchemaProtocolIndex(attribute.protocol);
    if (protocol == kProtocolCount) continue;
    if (attribute.role == AttributeRole::MessageType) found[protocol].messageType = &attribute;
    if (attribute.role == AttributeRole::ReplyCode) found[protocol].replyCode = &attribute;
  }
  return found;
}

PeerKey::PeerKey(std::uint8_t protocol, const qvanalyze::IpAddress* sender, const qvanalyze::IpAddress& receiver) noexcept
    : protocol_(protocol), senderNamed_(sender != nullptr), receiver_(qvsessions::WordsOf(receiver)) {
  if (sender != nullptr) sender_ = qvsessions::WordsOf(*sender);
  // Needs sender_ set above. The fields do not overlap while a version fits in a byte: an A11 key
  // (row 0) with a sender and both versions 4 gives 0x01040004.
  const std::uint64_t head = std::uint64_t{protocol} << 32 | std::uint64_t{senderNamed_} << 24 |
                             std::uint64_t{sender_.version} << 16 | receiver_.version;
  hash_ = HashOf(head, sender_, receiver_);
}

std::optional<qvanalyze::IpAddress> PeerKey::Sender() const {
  if (!senderNamed_) return std::nullopt;
  return AddressOf(sender_);
}

qvanalyze::IpAddress PeerKey::Receiver() const { return AddressOf(receiver_); }

// Whether a Reply's code denies, and the peer of a Request or of a Reply
// with its code: a Reply goes back the way its Request came.
FrameFacts FactsOf(const qvsessions::SessionFrame& frame) noexcept {
  FrameFacts facts;
  facts.protocol = ProtocolIndex(frame.protocol);
  if (facts.protocol == FrameFacts::kUntyped) return facts;
  facts.type = frame.messageType;
  facts.code = frame.code;
  const ProtocolRow& protocol = kProtocols[facts.protocol];
  const bool request = frame.messageType == message_type::kRegistrationRequest;
  // A Reply without its code counts as neither accepted nor denied, and leaves with hasPeer false.
  const bool reply = frame.messageType == message_type::kRegistrationReply && frame.hasCode;
  // Code 1 denies in A11, whose threshold is 1, but accepts in Mobile IP, whose threshold is 2.
  facts.denied = reply && frame.code >= protocol.firstDenialCode;
  facts.hasPeer = request || reply;
  if (!facts.hasPeer) return facts;
  facts.peerFrame = request ? PeerFrame::Request : facts.denied ? PeerFrame::Denied : PeerFrame::Accepted;
  // A Reply from PDSN to PCF has the PCF as its destination, so taking the ends crosswise gives
  // the key its Request had.
  const qvanalyze::IpAddress& sender = request ? frame.source : frame.destination;
  facts.peer = PeerKey(facts.protocol, protocol.senderLabel != nullptr ? &sender : nullptr,
                       request ? frame.destination : frame.source);
  return facts;
}

PeerKey SessionPeer(const qvsessions::Session& session) noexcept {
  const std::uint8_t protocol = ProtocolIndex(session.protocol);
  if (protocol == FrameFacts::kUntyped) return {};
  return PeerKey(protocol, kProtocols[protocol].senderLabel != nullptr ? &session.pcf : nullptr, session.pdsn);
}

}  // namespace qvmetrics
