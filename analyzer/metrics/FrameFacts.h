// What the counters take of a decoded frame: its protocol and message type,
// a Reply's code, and the peers a Request or a Reply passes between. The
// attributes that carry them are found once through the schema's roles;
// each frame's values are picked out of the recorded attributes or, where
// nothing else reads them, as the decoder reports them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "analyzer/plugin/DecodedFrame.h"
#include "host/MessageTypes.h"
#include "analyzer/plugin/HostObjects.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvmetrics {

// The protocols the counters tell apart.
struct ProtocolRow {
  const char* schemaProtocol;  // the protocol the schema gives its attributes
  const char* label;           // as -d and tshark name it
  // Reply codes below this accept (Mobile IP's 1: without simultaneous
  // bindings); every other code denies.
  std::uint8_t firstDenialCode;
  // The peer labels: the one a Request comes from, nullptr where that may
  // be the subscriber's own address (a Mobile IP node registering with its
  // foreign agent), and the one it goes to.
  const char* senderLabel;
  const char* receiverLabel;
};

inline constexpr ProtocolRow kProtocols[] = {
    {qvo_shared::kA11Protocol, "a11", 1, "pcf", "pdsn"},
    {qvo_shared::kMobileIpProtocol, "mip", 2, nullptr, "agent"},
};
inline constexpr std::size_t kProtocolCount = std::size(kProtocols);

// The attributes of each protocol that the counters read, nullptr where the
// schema has none.
struct ProtocolAttributes {
  const qvo_shared::SchemaAttribute* messageType = nullptr;
  const qvo_shared::SchemaAttribute* replyCode = nullptr;
};
std::array<ProtocolAttributes, kProtocolCount> FindProtocolAttributes();

// The peers of a Request or Reply: the sender of the Request and its
// receiver, whichever way the frame goes; the sender left out where the
// protocol does not name it. Kept as words, compared and hashed whole.
class PeerKey {
 public:
  // In place, in the frame's note, which the counting thread reads next.
  void Set(std::uint8_t protocol, const qvanalyze::IpAddress* sender, const qvanalyze::IpAddress& receiver) noexcept;

  std::size_t Protocol() const noexcept { return static_cast<std::size_t>(words_[0] >> kProtocolShift); }
  // Nothing where the protocol names no sender.
  std::optional<qvanalyze::IpAddress> Sender() const;
  qvanalyze::IpAddress Receiver() const;

  std::size_t Hash() const noexcept { return hash_; }
  // Every word at once, without a call to memcmp.
  bool operator==(const PeerKey& other) const noexcept {
    return ((words_[0] ^ other.words_[0]) | (words_[1] ^ other.words_[1]) | (words_[2] ^ other.words_[2]) |
            (words_[3] ^ other.words_[3]) | (words_[4] ^ other.words_[4])) == 0;
  }

 private:
  // The first word: the receiver's version in its lowest byte, then whether
  // the sender is named, the sender's version, the protocol.
  static constexpr std::uint64_t kSenderNamed = 1u << 8;
  static constexpr int kSenderVersionShift = 16;
  static constexpr int kProtocolShift = 32;

  // The protocol, whether the sender is named and the two addresses'
  // versions; then the sender's 16 bytes and the receiver's.
  std::array<std::uint64_t, 5> words_{};
  // Made with the words, while they are at hand.
  std::size_t hash_ = 0;
};

inline void PeerKey::Set(std::uint8_t protocol, const qvanalyze::IpAddress* sender, const qvanalyze::IpAddress& receiver) noexcept {
  // Taken into registers, then stored and hashed from there.
  std::uint64_t head = std::uint64_t{protocol} << kProtocolShift | receiver.version;
  std::uint64_t sender0 = 0;
  std::uint64_t sender1 = 0;
  std::uint64_t receiver0 = 0;
  std::uint64_t receiver1 = 0;
  if (sender != nullptr) {
    head |= kSenderNamed | std::uint64_t{sender->version} << kSenderVersionShift;
    std::memcpy(&sender0, sender->bytes.data(), sizeof sender0);
    std::memcpy(&sender1, sender->bytes.data() + sizeof sender0, sizeof sender1);
  }
  std::memcpy(&receiver0, receiver.bytes.data(), sizeof receiver0);
  std::memcpy(&receiver1, receiver.bytes.data() + sizeof receiver0, sizeof receiver1);
  words_ = {head, sender0, sender1, receiver0, receiver1};
  // Each word times an odd constant of its own, then mixed down (the
  // finalizer of SplitMix64), so that keys that differ in any byte spread.
  std::uint64_t hash = head ^ (sender0 * 0x9E3779B97F4A7C15ULL) ^ (sender1 * 0xC2B2AE3D27D4EB4FULL) ^
                       (receiver0 * 0x165667B19E3779F9ULL) ^ (receiver1 * 0xD6E8FEB86659FD93ULL);
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
  hash_ = static_cast<std::size_t>(hash ^ (hash >> 31));
}

struct PeerKeyHash {
  std::size_t operator()(const PeerKey& key) const noexcept { return key.Hash(); }
};

// What a Request or Reply counts as for its peers.
enum class PeerFrame : std::uint8_t { Request, Accepted, Denied };
inline constexpr std::size_t kPeerFrames = 3;

// What a frame's values say: the protocol and message type, a Reply's
// code. One word, written and read whole, so that a read after the
// decoder's calls takes it from the store just made.
class ValueFacts {
 public:
  static constexpr std::uint8_t kUntyped = 0xFF;

  // The index in kProtocols of the protocol of its message type, or
  // kUntyped for a frame without one.
  std::uint8_t Protocol() const noexcept { return static_cast<std::uint8_t>(bits_); }
  std::uint8_t Type() const noexcept { return static_cast<std::uint8_t>(bits_ >> 8); }
  bool HasCode() const noexcept { return (bits_ >> 16 & 1) != 0; }
  std::uint8_t Code() const noexcept { return static_cast<std::uint8_t>(bits_ >> 24); }

  void SetType(std::uint8_t protocol, std::uint8_t type) noexcept {
    bits_ = (bits_ & 0xFFFF0000u) | protocol | std::uint32_t{type} << 8;
  }
  void SetCode(std::uint8_t code) noexcept { bits_ = (bits_ & 0x0000FFFFu) | 1u << 16 | std::uint32_t{code} << 24; }

 private:
  std::uint32_t bits_ = kUntyped;
};

struct FrameFacts {
  ValueFacts values;
  // A Reply whose code denies.
  bool denied = false;
  // A Request, or a Reply with its code: `peer` is set.
  bool hasPeer = false;
  PeerFrame peerFrame = PeerFrame::Request;
  PeerKey peer;
};

// Picks the facts out of a frame's values by identifier.
class FactsReader {
 public:
  FactsReader();

  // One value: the first message type of a frame and its last reply code
  // are kept; a value beyond 8 bits, which these attributes never take, is
  // passed over.
  void Take(std::int32_t id, std::uint64_t bits, ValueFacts& facts) const noexcept {
    const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) - firstId_);
    const std::uint8_t slot = index < slots_.size() ? slots_[index] : kIgnored;
    if (slot == kIgnored || bits > 0xFF) return;
    if (slot % 2 == 1) {
      if (facts.Protocol() == ValueFacts::kUntyped) {
        facts.SetType(static_cast<std::uint8_t>((slot - 1) / 2), static_cast<std::uint8_t>(bits));
      }
      return;
    }
    facts.SetCode(static_cast<std::uint8_t>(bits));
  }

  // Every recorded attribute of the frame.
  void Read(std::span<const qvanalyze::RecordedAttribute> attributes, ValueFacts& facts) const noexcept;

 private:
  // The identifiers the counters read lie within this many of the first.
  static constexpr std::size_t kSlots = 64;
  // 0 for an attribute the counters do not read; 1 + 2p for the message
  // type of protocol p, 2 + 2p for its reply code.
  static constexpr std::uint8_t kIgnored = 0;

  std::int64_t firstId_ = 0;
  std::array<std::uint8_t, kSlots> slots_{};
};

// Completes the facts of a frame from its values and addresses: whether a
// Reply's code denies, and the peer of a Request or of a Reply with its code.
inline void CompleteFacts(const qvanalyze::Datagram& datagram, FrameFacts& facts) noexcept {
  const ValueFacts values = facts.values;
  facts.denied = false;
  facts.hasPeer = false;
  if (values.Protocol() == ValueFacts::kUntyped) return;
  const ProtocolRow& protocol = kProtocols[values.Protocol()];
  const bool request = values.Type() == message_type::kRegistrationRequest;
  const bool reply = values.Type() == message_type::kRegistrationReply && values.HasCode();
  facts.denied = reply && values.Code() >= protocol.firstDenialCode;
  facts.hasPeer = request || reply;
  if (!facts.hasPeer) return;
  // A Reply goes back the way its Request came.
  facts.peerFrame = request ? PeerFrame::Request : facts.denied ? PeerFrame::Denied : PeerFrame::Accepted;
  const qvanalyze::IpAddress& sender = request ? datagram.source : datagram.destination;
  facts.peer.Set(values.Protocol(), protocol.senderLabel != nullptr ? &sender : nullptr,
                 request ? datagram.destination : datagram.source);
}

// The sink the decoder reports a frame's values to when the counters alone
// read them: it keeps the facts and answers as the recording sink does.
class FactsSink final : public qvanalyze::ValuesAs<FactsSink, qvanalyze::FrameValueSink> {
 public:
  // A copy of the reader, beside the facts, for the values the decoder
  // reports one call after another.
  explicit FactsSink(const FactsReader& reader) noexcept : reader_(reader) {}

  void StartFrame() noexcept override { facts_ = ValueFacts{}; }
  HRESULT TakeString(std::int32_t, const char*) noexcept { return S_OK; }
  HRESULT TakeBits(std::int32_t id, qvanalyze::SinkOperation, std::uint64_t bits) noexcept {
    reader_.Take(id, bits, facts_);
    return S_OK;
  }

  const ValueFacts& Facts() const noexcept { return facts_; }

 private:
  const FactsReader reader_;
  ValueFacts facts_;
};

}  // namespace qvmetrics
