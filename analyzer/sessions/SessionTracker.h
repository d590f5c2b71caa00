// Correlates registration messages into sessions, frame by frame in capture
// order, and hands each session to the sinks when it ends.
//
// An A11 session is keyed by its PCF, its PDSN and the PCF Session
// Identifier; a Mobile IP binding by its home agent and home address (or
// NAI when the home address is 0.0.0.0). The PCF and PDSN are the
// signalling endpoints: the Request's source and destination, the Reply's
// destination and source, so that a Request and its Reply meet on one key
// whichever IP version carries them.
//
// A session ends when it is released, when its granted lifetime runs out,
// or when it has been denied or left unanswered and nothing came for a
// while; it is then written out and freed. Only open sessions are held, so
// memory follows the number of sessions open at once, not the capture's
// length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionFrame.h"
#include "analyzer/sessions/SessionSelection.h"
#include "analyzer/sessions/SessionSummary.h"
#include "analyzer/sessions/SlotIndex.h"

namespace qvsessions {

class SessionSink {
 public:
  virtual ~SessionSink() = default;
  // `open`: the run ended with the session still open.
  virtual void SessionEnded(const Session& session, bool open) = 0;
};

struct FrameVerdict;

// What happens to the sessions as the tracker sees it, told on the thread
// that correlates: for counts kept while the run goes on.
class TrackerEvents {
 public:
  virtual ~TrackerEvents() = default;
  // Every frame fed, in capture order, once it is correlated.
  virtual void FrameSeen(const SessionFrame& frame, const FrameVerdict& verdict) = 0;
  virtual void SessionOpened(const Session& session) = 0;
  // A transaction's outcome, once it is final: accepted or denied when its
  // answer comes within the reply timeout; unanswered when its session ends
  // or the session drops the transaction from those it keeps.
  virtual void TransactionDone(const Session& session, const Transaction& transaction, Outcome outcome) = 0;
  virtual void SessionEnded(const Session& session, bool open) = 0;
};

enum class FrameRole : std::uint8_t {
  Request,
  Retransmission,
  Duplicate,  // the same frame again, as a mirror port captures it twice
  Relayed,    // the same message passed on by a foreign agent
  Reply,
  RepeatedReply,
  UnmatchedReply,
  Update,
  Acknowledge,
  Unmatched,  // in no session: see the reason
};

// What became of one frame.
struct FrameVerdict {
  FrameRole role = FrameRole::Unmatched;
  Unmatched reason = Unmatched::NotRegistration;
  const Session* session = nullptr;  // valid until the next Feed
};

struct TrackerSettings {
  // A Request with no Reply this long after its last copy is unanswered,
  // unless the run says otherwise (--reply-timeout).
  static constexpr std::int64_t kDefaultReplyTimeoutMicros = 5000000;
  std::int64_t replyTimeoutMicros = kDefaultReplyTimeoutMicros;
  // The sessions the sinks and the summary hold; nullptr for all. The
  // others are correlated all the same, so that their frames are told
  // apart, and left out.
  const SessionSelection* selection = nullptr;
};

class SessionTracker {
 public:
  explicit SessionTracker(TrackerSettings settings = {});
  SessionTracker(const SessionTracker&) = delete;
  SessionTracker& operator=(const SessionTracker&) = delete;

  void AddSink(SessionSink& sink) { sinks_.push_back(&sink); }
  void SetEvents(TrackerEvents& events) noexcept { events_ = &events; }

  FrameVerdict Feed(const SessionFrame& frame);
  // Ends the run: sessions whose time is up end as they would have; every
  // other one is written out as open, in order of first frame.
  void Finish();

  const SessionSummary& Summary() const noexcept { return summary_; }
  std::size_t OpenSessions() const noexcept { return byKey_.Size(); }

 private:
  FrameVerdict Correlate(const SessionFrame& frame);
  // Whole words only, each written and read as one, so that a key read
  // back just after it is made is taken from the stores that made it.
  struct Key {
    std::uint64_t first[2] = {};   // A11: the PCF; Mobile IP: the home agent
    std::uint64_t second[2] = {};  // A11: the PDSN
    std::uint64_t identity = 0;    // the PSI, the home address or the NAI's hash
    std::uint64_t tag = 0;         // the protocol, the addresses' versions, and whether by NAI

    bool ByNai() const noexcept { return (tag & kByNai) != 0; }
  };
  static constexpr std::uint64_t kByNai = std::uint64_t{1} << 24;
  // Made in place and passed by reference, never copied: a copy would read
  // it in wider pieces than it was written in.
  static void SetKey(Key& key, Protocol protocol, const AddressWords& first, const AddressWords& second,
                     std::uint64_t identity, bool byNai) noexcept;
  static std::uint32_t HashOf(const Key& key) noexcept;
  static void KeyOfSession(const Session& session, Key& key) noexcept;
  static bool HasKey(const Session& session, const Key& key) noexcept;
  static std::uint32_t PendingHash(const Session& session, std::uint64_t identification) noexcept;

  // Sessions live in chunks that never move, so that a growing number of
  // open sessions is never copied.
  static constexpr std::size_t kChunkBits = 12;
  Session& At(std::uint32_t slot) noexcept { return chunks_[slot >> kChunkBits][slot & ((1u << kChunkBits) - 1)]; }

  // False when the frame has no key.
  static bool KeyOf(const SessionFrame& frame, bool byNai, Key& key) noexcept;
  // The slot of the frame's session, or kNoSlot; `key`: the frame's,
  // nullptr when it has none.
  static constexpr std::uint32_t kNoSlot = SlotIndex::kNotFound;
  std::uint32_t Find(const SessionFrame& frame, const Key* key, Unmatched& reason);
  std::uint32_t Open(const Key& key, const SessionFrame& frame);
  void End(std::uint32_t slot, bool open);
  void ExpireUntil(std::int64_t now);
  void Settle(std::uint32_t slot, std::int64_t now);

  FrameRole ApplyRequest(std::uint32_t slot, const SessionFrame& frame);
  FrameRole ApplyReply(std::uint32_t slot, const SessionFrame& frame);
  FrameRole ApplyUpdate(std::uint32_t slot, const SessionFrame& frame);
  FrameRole ApplyAcknowledge(std::uint32_t slot, const SessionFrame& frame);
  FrameRole RequestCopy(Session& session, Transaction& transaction, const SessionFrame& frame);
  FrameRole AnswerCopy(Session& session, Transaction& transaction, const SessionFrame& frame);
  Transaction& Begin(std::uint32_t slot, TransactionKind kind, const SessionFrame& frame);
  void Answer(Session& session, Transaction& transaction, const SessionFrame& frame);
  void LinkToSubscriber(std::uint32_t slot, const SessionFrame& frame);
  // Where a session's counts go: the summary, or aside when it is not
  // selected.
  SessionSummary& SummaryOf(const Session& session) noexcept { return session.selected ? summary_ : unselected_; }
  // The transaction's end told, for a selected session.
  void Done(const Session& session, const Transaction& transaction, Outcome outcome);
  // Each kept transaction counted unanswered told so, as the session ends.
  void DoneUnanswered(const Session& session);
  void CountUnmatched(const SessionFrame& frame, Unmatched reason) noexcept;

  // The deadline heap: every open session, earliest deadline first. The
  // deadlines are held in the heap, so that ordering it reads no session's
  // memory.
  struct DeadlineEntry {
    std::int64_t deadline;  // when the session ends unless a frame comes first
    std::uint32_t slot;
  };
  void Schedule(std::uint32_t slot);
  void HeapUp(std::uint32_t index);
  void HeapDown(std::uint32_t index);
  void HeapRemove(std::uint32_t slot);
  // `entry` at `index`, its session told where.
  void Place(std::uint32_t index, const DeadlineEntry& entry);
  std::int64_t DeadlineOf(const Session& session) const;

  TrackerSettings settings_;
  std::vector<SessionSink*> sinks_;
  TrackerEvents* events_ = nullptr;
  const Session blank_{};  // what a slot is reset to for a new session
  std::vector<std::unique_ptr<Session[]>> chunks_;
  std::uint32_t slotsMade_ = 0;
  std::vector<std::uint32_t> freeSlots_;
  SlotIndex byKey_;
  SlotIndex byImsi_;
  // A11 Requests not answered yet, by endpoints and Identification, for a
  // Reply that carries no Session Specific Extension.
  SlotIndex pending_;
  std::vector<DeadlineEntry> heap_;
  // Each open session's place in the heap, by slot. Beside the heap rather
  // than in the sessions, so that moving an entry writes no session's
  // memory.
  std::vector<std::uint32_t> heapPlaces_;
  std::uint64_t nextNumber_ = 1;
  std::int64_t now_ = 0;
  bool started_ = false;
  SessionSummary summary_;
  SessionSummary unselected_;  // of the sessions and frames not selected
};

}  // namespace qvsessions
