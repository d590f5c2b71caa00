// One session as the tracker keeps it while it is open: an A11 session (one
// A10 connection between a PCF and a PDSN) or a Mobile IP binding, with its
// counts and the transactions it is made of.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/sessions/SessionFrame.h"

namespace qvsessions {

enum class SessionState : std::uint8_t {
  SettingUp,       // Requests sent, none accepted yet
  Active,          // accepted
  Denied,          // a non-zero code and no later acceptance
  Redirected,      // denied with 136, then set up at another PDSN
  Unanswered,      // no Request ever answered
  ReleasedByPcf,   // accepted Request with lifetime 0
  ReleasedByPdsn,  // Update, Acknowledge, then the Request with lifetime 0
  Expired,         // the granted lifetime ran out before the next accepted Request
};

// The state's name; Mobile IP names the two releases after its own nodes.
std::string_view StateName(SessionState state, Protocol protocol) noexcept;

enum class TransactionKind : std::uint8_t { Registration, Update };
// "registration" or "update", as the JSON Lines and the rows name it.
std::string_view TransactionKindName(TransactionKind kind) noexcept;

// The frames of copies sent again that a transaction keeps: the first and
// the last.
inline constexpr std::size_t kCopyFramesKept = 2;

// What a Registration Request asks for: to release the session (lifetime
// 0), to move it to another PCF (access network identifiers), to open it,
// or to renew it.
enum class RequestKind : std::uint8_t { Initial, Reregistration, Deregistration, Handoff };
inline constexpr std::size_t kRequestKinds = 4;

// How a transaction ended: answered in time with an acceptance or a
// denial, or not answered within the reply timeout.
enum class Outcome : std::uint8_t { Accepted, Denied, Unanswered };
inline constexpr std::size_t kOutcomes = 3;

// A Request and its Reply, or an Update and its Acknowledge.
struct Transaction {
  std::uint64_t identification = 0;
  std::uint64_t requestFrame = 0;
  std::int64_t requestMicros = 0;
  std::int64_t lastRetransmissionMicros = 0;  // the last copy sent again; 0 for none
  std::uint64_t answerFrame = 0;              // 0 while unanswered
  std::int64_t answerMicros = 0;
  std::uint16_t lifetime = 0;  // requested
  std::uint16_t granted = 0;   // in the Reply
  std::uint16_t retransmissions = 0;
  // The frames of the copies sent again, each as its distance from the
  // Request's frame (0 when too far to hold): the first kCopyFramesKept - 1
  // copies, and the latest in the last place.
  std::array<std::uint32_t, kCopyFramesKept> copyFrames{};
  TransactionKind kind = TransactionKind::Registration;
  RequestKind request = RequestKind::Initial;  // of a Registration
  std::uint8_t code = 0;  // reply code or acknowledge status
  // No answer within the reply timeout of the last copy: still so when the
  // answer comes later, as a late one.
  bool timedOut = false;
  std::uint8_t airlinkMask = 0;  // bit per AirlinkRecord the Request carried
  // The last frame of the transaction seen, told by its sender, receiver
  // and message: the same again within moments is the same frame twice.
  std::uint32_t lastHop = 0;
  std::int64_t lastHopMicros = 0;

  bool Answered() const noexcept { return answerFrame != 0; }
  // Answered after the reply timeout.
  bool Late() const noexcept { return Answered() && timedOut; }
  // Whether its response time is one of the response times: answered in
  // time, and not time-stamped before its Request.
  bool Timed() const noexcept { return Answered() && !timedOut && answerMicros >= requestMicros; }
};

// A reply code and how many Replies carried it.
struct CodeCount {
  std::uint8_t code = 0;
  std::uint32_t count = 0;

  bool operator==(const CodeCount&) const = default;
};
inline constexpr std::size_t kCodesKept = 4;

// The transactions kept of a long session: the first few and the latest.
inline constexpr std::size_t kFirstTransactionsKept = 8;
inline constexpr std::size_t kTransactionsKept = 32;

// The transactions left out of a long session (after the first
// kFirstTransactionsKept): how many, and the first frame of the first and
// the last frame of the last.
struct OmittedTransactions {
  std::uint32_t count = 0;
  std::uint64_t firstFrame = 0;
  std::int64_t firstMicros = 0;
  std::uint64_t lastFrame = 0;
  std::int64_t lastMicros = 0;
};

// A value few sessions have, on the heap, so that the others hold a pointer
// only; copied with its session.
template <typename T>
class Rare {
 public:
  Rare() = default;
  Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Rare& operator=(const Rare& other) {
    value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Rare(Rare&&) noexcept = default;
  Rare& operator=(Rare&&) noexcept = default;
  ~Rare() = default;

  // The value; nullptr for none.
  const T* Get() const noexcept { return value_.get(); }
  // The value, made if there was none.
  T& Make() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  void Clear() noexcept { value_.reset(); }

 private:
  std::unique_ptr<T> value_;
};

struct Session {
  std::uint64_t number = 0;  // sessions are numbered by their first frame
  Protocol protocol = Protocol::None;
  SessionState state = SessionState::SettingUp;
  bool everAccepted = false;
  bool updateAccepted = false;  // the PDSN asked for release, and the PCF acknowledged

  // A11: the PCF and the PDSN; Mobile IP: the care-of side (mobile node or
  // foreign agent) and the home agent.
  IpAddress pcf;
  IpAddress pdsn;
  std::uint32_t psi = 0;
  bool hasImsi = false;
  std::uint64_t imsi = 0;
  std::uint32_t homeAddress = 0;
  std::string nai;            // Mobile IP: the NAI, up to kNaiKept bytes of it
  std::uint64_t naiHash = 0;  // of the whole NAI
  bool keyedByNai = false;    // a binding with home address 0.0.0.0
  bool selected = true;       // by --subscriber or --psi, or when none is given
  bool hasServiceOption = false;
  std::uint16_t serviceOption = 0;  // of its last airlink record that gave one

  std::uint64_t firstFrame = 0;
  std::uint64_t lastFrame = 0;
  std::int64_t firstMicros = 0;
  std::int64_t lastMicros = 0;
  std::uint32_t frames = 0;

  std::uint32_t requests = 0;  // distinct Requests, copies not counted
  std::uint32_t retransmissions = 0;
  std::uint32_t unanswered = 0;
  std::uint32_t duplicates = 0;  // the same frame captured again
  std::uint32_t relayed = 0;     // copies passed on by a foreign agent
  std::uint32_t replies = 0;
  std::uint32_t repeatedReplies = 0;  // a Reply again for an answered Request
  std::uint32_t unmatchedReplies = 0;  // Replies and Acknowledges that answer nothing kept
  std::uint32_t lateReplies = 0;       // Replies and Acknowledges after the reply timeout
  std::array<CodeCount, kCodesKept> codes{};
  std::uint32_t otherCodes = 0;  // Replies whose code found no place in `codes`
  std::uint32_t updates = 0;
  std::uint32_t acknowledges = 0;
  std::uint32_t reregistrations = 0;
  std::uint16_t grantedLifetime = 0;
  std::uint8_t lastDenial = 0;
  std::int64_t acceptedMicros = 0;  // when the last acceptance was seen
  // Of the transactions Timed(), in microseconds; -1 for none yet.
  std::int64_t minResponse = -1;
  std::int64_t maxResponse = -1;

  std::array<std::uint32_t, kAirlinkRecordKinds> airlink{};
  std::int64_t activeSince = -1;  // an Active Start not yet stopped
  std::int64_t activeMicros = 0;

  std::uint32_t panid = 0;
  std::uint32_t canid = 0;
  std::uint64_t handoffFrom = 0;  // session numbers; 0 for none
  std::uint64_t handoffTo = 0;
  std::uint64_t redirectedFrom = 0;
  std::uint64_t redirectedTo = 0;

  std::vector<Transaction> transactions;
  Rare<OmittedTransactions> omitted;  // none while no transaction was left out

  std::string_view Nai() const noexcept { return nai; }
  std::uint32_t TransactionsOmitted() const noexcept { return omitted.Get() != nullptr ? omitted.Get()->count : 0; }
  // The median response time of the transactions kept that are Timed(),
  // -1 for none.
  std::int64_t MedianResponse() const;
};

}  // namespace qvsessions
