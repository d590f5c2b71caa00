// What the counters take of a frame, as the session tracker condensed it:
// its protocol and message type, a Reply's code and whether it denies, and
// the peers a Request or a Reply passes between.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionFrame.h"
#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/MessageTypes.h"

namespace qvmetrics {

// The protocols the counters tell apart.
struct ProtocolRow {
  qvsessions::Protocol protocol;  // as the tracker tells it
  const char* schemaProtocol;     // the protocol the schema gives its attributes
  const char* label;              // as -d and tshark name it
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
    {qvsessions::Protocol::A11, qvo_shared::kA11Protocol, "a11", 1, "pcf", "pdsn"},
    {qvsessions::Protocol::MobileIp, qvo_shared::kMobileIpProtocol, "mip", 2, nullptr, "agent"},
};
inline constexpr std::size_t kProtocolCount = std::size(kProtocols);

// The schema's attributes of each protocol's message type and reply code,
// for their labels; nullptr where the schema has none.
struct ProtocolAttributes {
  const qvo_shared::SchemaAttribute* messageType = nullptr;
  const qvo_shared::SchemaAttribute* replyCode = nullptr;
};
std::array<ProtocolAttributes, kProtocolCount> FindProtocolAttributes();

// The peers of a Request or Reply: the sender of the Request and its
// receiver, whichever way the frame goes; the sender left out where the
// protocol does not name it. Compared and hashed as words.
class PeerKey {
 public:
  PeerKey() = default;
  PeerKey(std::uint8_t protocol, const qvanalyze::IpAddress* sender, const qvanalyze::IpAddress& receiver) noexcept;

  std::size_t Protocol() const noexcept { return protocol_; }
  // Nothing where the protocol names no sender.
  std::optional<qvanalyze::IpAddress> Sender() const;
  qvanalyze::IpAddress Receiver() const;

  std::size_t Hash() const noexcept { return hash_; }
  bool operator==(const PeerKey& other) const noexcept {
    return protocol_ == other.protocol_ && senderNamed_ == other.senderNamed_ && sender_ == other.sender_ &&
           receiver_ == other.receiver_;
  }

 private:
  std::uint8_t protocol_ = 0;
  bool senderNamed_ = false;
  qvsessions::AddressWords sender_{};
  qvsessions::AddressWords receiver_{};
  std::size_t hash_ = 0;
};

struct PeerKeyHash {
  std::size_t operator()(const PeerKey& key) const noexcept { return key.Hash(); }
};

// What a Request or Reply counts as for its peers.
enum class PeerFrame : std::uint8_t { Request, Accepted, Denied };
inline constexpr std::size_t kPeerFrames = 3;

struct FrameFacts {
  static constexpr std::uint8_t kUntyped = 0xFF;

  // The index in kProtocols of the frame's protocol, or kUntyped for a
  // frame without a message type.
  std::uint8_t protocol = kUntyped;
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  // A Reply whose code denies.
  bool denied = false;
  // A Request, or a Reply with its code: `peer` is set.
  bool hasPeer = false;
  PeerFrame peerFrame = PeerFrame::Request;
  PeerKey peer;
};

FrameFacts FactsOf(const qvsessions::SessionFrame& frame) noexcept;

// The peers of a session's Registration Requests: A11's PCF and PDSN, as
// its frames name them; Mobile IP's home agent.
PeerKey SessionPeer(const qvsessions::Session& session) noexcept;

}  // namespace qvmetrics
