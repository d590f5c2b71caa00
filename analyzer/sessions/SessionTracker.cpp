#include "analyzer/sessions/SessionTracker.h"

#include <algorithm>
#include <cstring>

namespace qvsessions {

namespace {

// The same frame captured twice (a mirror port seeing both directions, or
// two taps) arrives within this of the first copy; a PCF's retransmission
// timer is a second or more.
constexpr std::int64_t kDuplicateWindowMicros = 100000;
// A session denied or never answered is kept this long after its last frame
// for the retries that usually follow within seconds.
constexpr std::int64_t kInactiveLingerMicros = 30000000;
constexpr std::int64_t kMicrosPerSecond = 1000000;
// RFC 3344 lets a home agent that rejects the Identification (133) replace
// its high-order 32 bits; the low-order ones come from the Request.
constexpr std::uint8_t kIdentificationMismatch = 133;
constexpr std::uint64_t kLowHalf = 0xFFFFFFFFu;
// 136: "unknown PDSN address", sent with the PDSN to use instead.
constexpr std::uint8_t kUnknownPdsn = 136;

bool Accepted(Protocol protocol, std::uint8_t code) noexcept {
  // Mobile IP's 1 accepts without simultaneous bindings.
  return code == 0 || (protocol == Protocol::MobileIp && code == 1);
}

IpAddress Ipv4(std::uint32_t address) {
  IpAddress ip;
  ip.version = 4;
  for (std::size_t index = 0; index < 4; ++index) ip.bytes[index] = static_cast<std::uint8_t>(address >> (24 - 8 * index));
  return ip;
}

std::size_t Mix(std::size_t seed, std::uint64_t value) noexcept {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  return seed ^ (static_cast<std::size_t>(value) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2));
}

std::size_t HashAddress(std::size_t seed, const IpAddress& address) noexcept {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, address.bytes.data(), 8);
  std::memcpy(&high, address.bytes.data() + 8, 8);
  return Mix(Mix(Mix(seed, address.version), low), high);
}

// Transactions are looked for from the latest back.
Transaction* FindTransaction(Session& session, TransactionKind kind, std::uint64_t identification) {
  for (auto it = session.transactions.rbegin(); it != session.transactions.rend(); ++it) {
    if (it->kind == kind && it->identification == identification) return &*it;
  }
  return nullptr;
}

Transaction* FindByLowHalf(Session& session, std::uint64_t identification) {
  for (auto it = session.transactions.rbegin(); it != session.transactions.rend(); ++it) {
    if (it->kind == TransactionKind::Registration &&
        (it->identification & kLowHalf) == (identification & kLowHalf)) {
      return &*it;
    }
  }
  return nullptr;
}

void CountCode(Session& session, std::uint8_t code) {
  for (CodeCount& entry : session.codes) {
    if (entry.count != 0 && entry.code == code) {
      ++entry.count;
      return;
    }
    if (entry.count == 0) {
      entry = {code, 1};
      return;
    }
  }
  ++session.otherCodes;
}

bool Released(SessionState state) noexcept {
  return state == SessionState::ReleasedByPcf || state == SessionState::ReleasedByPdsn;
}

bool IsReleasingRequest(const Session& session, std::uint64_t identification) {
  for (auto it = session.transactions.rbegin(); it != session.transactions.rend(); ++it) {
    if (it->kind == TransactionKind::Registration) return it->identification == identification;
  }
  return false;
}

std::int64_t LastCopyMicros(const Transaction& transaction) noexcept {
  return transaction.retransmissions != 0 ? transaction.lastRetransmissionMicros : transaction.requestMicros;
}

}  // namespace

std::size_t SessionTracker::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t hash = Mix(static_cast<std::size_t>(key.protocol), key.identity + (key.byNai ? 1 : 0));
  return HashAddress(HashAddress(hash, key.first), key.second);
}

std::size_t SessionTracker::PendingKeyHash::operator()(const PendingKey& key) const noexcept {
  return HashAddress(HashAddress(Mix(0, key.identification), key.pcf), key.pdsn);
}

SessionTracker::SessionTracker(TrackerSettings settings) : settings_(settings) {}

std::optional<SessionTracker::Key> SessionTracker::KeyOf(const SessionFrame& frame, bool byNai) const {
  Key key;
  key.protocol = frame.protocol;
  if (frame.protocol == Protocol::A11) {
    if (!frame.hasPsi) return std::nullopt;
    // The PCF sends Requests and Acknowledges, the PDSN Replies and Updates.
    const bool fromPcf = frame.kind == MessageKind::Request || frame.kind == MessageKind::Acknowledge;
    key.first = fromPcf ? frame.source : frame.destination;
    key.second = fromPcf ? frame.destination : frame.source;
    key.identity = frame.psi;
    return key;
  }
  if (!frame.hasHomeAgent) return std::nullopt;
  key.first = Ipv4(frame.homeAgent);
  if (!byNai && frame.hasHomeAddress && frame.homeAddress != 0) {
    key.identity = frame.homeAddress;
    return key;
  }
  if (frame.naiHash == 0) return std::nullopt;
  key.identity = frame.naiHash;
  key.byNai = true;
  return key;
}

std::uint32_t* SessionTracker::Find(const SessionFrame& frame, Unmatched& reason) {
  reason = Unmatched::NoSessionKey;
  const std::optional<Key> key = KeyOf(frame, false);
  if (key) {
    reason = Unmatched::NoSession;
    if (const auto found = byKey_.find(*key); found != byKey_.end()) return &found->second;
  }
  if (frame.protocol == Protocol::MobileIp && key && !key->byNai) {
    // A binding set up by NAI keeps its key when the home agent assigns an address.
    if (const std::optional<Key> byNai = KeyOf(frame, true)) {
      if (const auto found = byKey_.find(*byNai); found != byKey_.end()) return &found->second;
    }
  }
  if (frame.protocol == Protocol::A11 && !frame.hasPsi && frame.hasIdentification) {
    const bool fromPcf = frame.kind == MessageKind::Acknowledge;
    const PendingKey pending{fromPcf ? frame.source : frame.destination, fromPcf ? frame.destination : frame.source,
                             frame.identification};
    if (const auto found = byIdentification_.find(pending); found != byIdentification_.end()) return &found->second;
  }
  return nullptr;
}

FrameVerdict SessionTracker::Feed(const SessionFrame& frame) {
  if (!started_ || frame.micros > now_) now_ = frame.micros;
  started_ = true;
  ExpireUntil(now_);

  FrameVerdict verdict;
  if (frame.protocol == Protocol::None || frame.kind == MessageKind::Other) {
    ++summary_.unmatchedFrames[static_cast<std::size_t>(Unmatched::NotRegistration)];
    return verdict;
  }
  Unmatched reason = Unmatched::NoSession;
  std::uint32_t* found = Find(frame, reason);
  std::optional<std::uint32_t> slot;
  if (found != nullptr) slot = *found;
  if (frame.kind == MessageKind::Request) {
    // A released session takes copies of the Request that released it; any
    // other Request on its key, an Identification used before included,
    // starts the next session.
    if (slot && Released(slots_[*slot].session.state) &&
        !IsReleasingRequest(slots_[*slot].session, frame.identification)) {
      End(*slot, false);
      slot.reset();
    }
    if (!slot) {
      if (const std::optional<Key> key = KeyOf(frame, false)) slot = Open(*key, frame);
    }
  }
  if (!slot) {
    verdict.reason = reason;
    ++summary_.unmatchedFrames[static_cast<std::size_t>(reason)];
    return verdict;
  }

  Session& session = slots_[*slot].session;
  ++session.frames;
  session.lastFrame = frame.frameNumber;
  session.lastMicros = std::max(session.lastMicros, frame.micros);
  ++summary_.framesInSessions;
  switch (frame.kind) {
    case MessageKind::Request: verdict.role = ApplyRequest(*slot, frame); break;
    case MessageKind::Reply: verdict.role = ApplyReply(*slot, frame); break;
    case MessageKind::Update: verdict.role = ApplyUpdate(*slot, frame); break;
    case MessageKind::Acknowledge: verdict.role = ApplyAcknowledge(*slot, frame); break;
    case MessageKind::Other: break;
  }
  // Applying may have ended another session, never this one.
  Schedule(*slot);
  verdict.session = &slots_[*slot].session;
  return verdict;
}

std::uint32_t SessionTracker::Open(const Key& key, const SessionFrame& frame) {
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[slot] = Slot{};
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& entry = slots_[slot];
  entry.key = key;
  Session& session = entry.session;
  session.number = nextNumber_++;
  session.protocol = frame.protocol;
  session.pcf = frame.source;
  session.pdsn = frame.protocol == Protocol::A11 ? frame.destination : Ipv4(frame.homeAgent);
  session.psi = frame.psi;
  session.hasImsi = frame.hasImsi;
  session.imsi = frame.imsi;
  session.homeAddress = frame.homeAddress;
  session.naiLength = frame.naiLength;
  session.nai = frame.nai;
  session.firstFrame = frame.frameNumber;
  session.firstMicros = frame.micros;
  session.lastMicros = frame.micros;
  session.heapIndex = static_cast<std::uint32_t>(heap_.size());
  session.deadline = frame.micros;
  heap_.push_back(slot);
  byKey_.emplace(key, slot);
  summary_.activity.Add(ActivitySeries::kSessionsStarted, frame.micros);
  LinkToSubscriber(slot, frame);
  return slot;
}

// A new session of a subscriber who has one open elsewhere: after a 136
// from another PDSN it is the redirect's second half; with access network
// identifiers it is an inter-PCF handoff.
void SessionTracker::LinkToSubscriber(std::uint32_t slot, const SessionFrame& frame) {
  if (!frame.hasImsi) return;
  const auto [entry, inserted] = byImsi_.try_emplace(frame.imsi, slot);
  if (inserted) return;
  const std::uint32_t previousSlot = entry->second;
  entry->second = slot;
  Session& previous = slots_[previousSlot].session;
  Session& session = slots_[slot].session;
  if (!previous.everAccepted && previous.lastDenial == kUnknownPdsn && SameAddress(previous.pcf, session.pcf)) {
    previous.redirectedTo = session.number;
    session.redirectedFrom = previous.number;
    previous.state = SessionState::Redirected;
    End(previousSlot, false);
  } else if (frame.panid != 0 || frame.canid != 0) {
    previous.handoffTo = session.number;
    session.handoffFrom = previous.number;
  }
}

Transaction& SessionTracker::Begin(std::uint32_t slot, TransactionKind kind, const SessionFrame& frame) {
  Session& session = slots_[slot].session;
  std::vector<Transaction>& kept = session.transactions;
  if (kept.size() == kTransactionsKept) {
    // The oldest after the first few makes room.
    const Transaction& dropped = kept[kFirstTransactionsKept];
    if (session.protocol == Protocol::A11 && dropped.kind == TransactionKind::Registration) {
      byIdentification_.erase(PendingKey{session.pcf, session.pdsn, dropped.identification});
    }
    kept.erase(kept.begin() + kFirstTransactionsKept);
    ++session.transactionsOmitted;
  }
  Transaction& transaction = kept.emplace_back();
  transaction.kind = kind;
  transaction.identification = frame.identification;
  transaction.requestFrame = frame.frameNumber;
  transaction.requestMicros = frame.micros;
  transaction.lifetime = frame.lifetime;
  return transaction;
}

FrameRole SessionTracker::ApplyRequest(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = slots_[slot].session;
  if (Transaction* known = FindTransaction(session, TransactionKind::Registration, frame.identification)) {
    if (!SameAddress(frame.source, session.pcf)) {
      ++session.relayed;
      return FrameRole::Relayed;
    }
    return RequestCopy(session, *known, frame);
  }

  Transaction& transaction = Begin(slot, TransactionKind::Registration, frame);
  ++session.requests;
  summary_.activity.Add(ActivitySeries::kRequestsSent, frame.micros);
  for (std::size_t kind = 0; kind < kAirlinkRecordKinds; ++kind) {
    if (frame.airlink[kind] == 0) continue;
    session.airlink[kind] += frame.airlink[kind];
    transaction.airlinkMask = static_cast<std::uint8_t>(transaction.airlinkMask | (1u << kind));
  }
  if (frame.airlink[kActiveStart] != 0 && session.activeSince < 0) session.activeSince = frame.micros;
  if (frame.airlink[kActiveStop] != 0 && session.activeSince >= 0) {
    session.activeMicros += std::max<std::int64_t>(0, frame.micros - session.activeSince);
    session.activeSince = -1;
  }
  if (frame.panid != 0) session.panid = frame.panid;
  if (frame.canid != 0) session.canid = frame.canid;
  if (session.protocol == Protocol::A11) {
    byIdentification_[PendingKey{session.pcf, session.pdsn, frame.identification}] = slot;
  }
  return FrameRole::Request;
}

// A Request or Update again from its sender: the same frame captured twice,
// or sent again for want of an answer.
FrameRole SessionTracker::RequestCopy(Session& session, Transaction& transaction, const SessionFrame& frame) {
  if (frame.micros - LastCopyMicros(transaction) <= kDuplicateWindowMicros || transaction.Answered()) {
    ++session.duplicates;
    return FrameRole::Duplicate;
  }
  ++transaction.retransmissions;
  ++session.retransmissions;
  transaction.lastRetransmissionMicros = frame.micros;
  if (transaction.timedOut) {
    transaction.timedOut = false;
    --session.unanswered;
  }
  return FrameRole::Retransmission;
}

// A Reply or Acknowledge for a transaction already answered.
FrameRole SessionTracker::AnswerCopy(Session& session, const Transaction& transaction, const SessionFrame& frame) {
  if (SameAddress(frame.destination, session.pcf) && !SameAddress(frame.source, session.pdsn) &&
      session.protocol == Protocol::MobileIp) {
    ++session.relayed;
    return FrameRole::Relayed;
  }
  if (frame.micros - transaction.answerMicros <= kDuplicateWindowMicros) {
    ++session.duplicates;
    return FrameRole::Duplicate;
  }
  ++session.repeatedReplies;
  return FrameRole::RepeatedReply;
}

void SessionTracker::Answer(Session& session, Transaction& transaction, const SessionFrame& frame) {
  transaction.answerFrame = frame.frameNumber;
  transaction.answerMicros = frame.micros;
  transaction.code = frame.code;
  // A Mobile IP Reply's lifetime is not among the attributes: an accepted
  // Request is taken as granted what it asked for.
  transaction.granted = frame.hasLifetime                             ? frame.lifetime
                        : Accepted(session.protocol, frame.code) ? transaction.lifetime
                                                                   : 0;
  if (transaction.timedOut) {
    transaction.timedOut = false;
    --session.unanswered;
  }
  std::int64_t response = frame.micros - transaction.requestMicros;
  if (response < 0) {
    ++summary_.clockSteps;
    response = 0;
  }
  if (session.minResponse < 0 || response < session.minResponse) session.minResponse = response;
  session.maxResponse = std::max(session.maxResponse, response);
  summary_.responseTimes.Add(response);
}

FrameRole SessionTracker::ApplyReply(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = slots_[slot].session;
  Transaction* transaction = FindTransaction(session, TransactionKind::Registration, frame.identification);
  if (transaction == nullptr && frame.code == kIdentificationMismatch) {
    transaction = FindByLowHalf(session, frame.identification);
  }
  if (transaction != nullptr && transaction->Answered()) return AnswerCopy(session, *transaction, frame);
  ++session.replies;
  CountCode(session, frame.code);
  ++summary_.replyCodes[{session.protocol, frame.code}];
  if (transaction == nullptr) {
    ++session.unmatchedReplies;
    return FrameRole::UnmatchedReply;
  }
  Answer(session, *transaction, frame);
  if (session.protocol == Protocol::A11) {
    byIdentification_.erase(PendingKey{session.pcf, session.pdsn, transaction->identification});
  }

  if (!Accepted(session.protocol, frame.code)) {
    session.lastDenial = frame.code;
    if (!session.everAccepted) session.state = SessionState::Denied;
  } else if (transaction->lifetime == 0) {
    session.state = session.updateAccepted ? SessionState::ReleasedByPdsn : SessionState::ReleasedByPcf;
  } else {
    if (session.everAccepted) ++session.reregistrations;
    session.everAccepted = true;
    session.state = SessionState::Active;
    session.grantedLifetime = transaction->granted;
    session.acceptedMicros = frame.micros;
  }
  return FrameRole::Reply;
}

FrameRole SessionTracker::ApplyUpdate(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = slots_[slot].session;
  if (Transaction* known = FindTransaction(session, TransactionKind::Update, frame.identification)) {
    return RequestCopy(session, *known, frame);
  }
  Transaction& transaction = Begin(slot, TransactionKind::Update, frame);
  transaction.requestSource = 1;
  ++session.updates;
  return FrameRole::Update;
}

FrameRole SessionTracker::ApplyAcknowledge(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = slots_[slot].session;
  Transaction* transaction = FindTransaction(session, TransactionKind::Update, frame.identification);
  if (transaction != nullptr && transaction->Answered()) return AnswerCopy(session, *transaction, frame);
  ++session.acknowledges;
  if (transaction == nullptr) {
    ++session.unmatchedReplies;
    return FrameRole::UnmatchedReply;
  }
  Answer(session, *transaction, frame);
  if (frame.code == 0) session.updateAccepted = true;
  return FrameRole::Acknowledge;
}

std::int64_t SessionTracker::DeadlineOf(const Session& session) const {
  std::int64_t deadline = INT64_MAX;
  bool pending = false;
  for (const Transaction& transaction : session.transactions) {
    if (transaction.Answered() || transaction.timedOut) continue;
    pending = true;
    deadline = std::min(deadline, LastCopyMicros(transaction) + settings_.replyTimeoutMicros);
  }
  if (Released(session.state)) return std::min(deadline, session.lastMicros + settings_.replyTimeoutMicros);
  if (session.state == SessionState::Active) {
    if (session.grantedLifetime == 0xFFFF) return deadline;  // infinite lifetime
    return std::min(deadline, session.acceptedMicros + session.grantedLifetime * kMicrosPerSecond);
  }
  if (!pending) deadline = std::min(deadline, session.lastMicros + kInactiveLingerMicros);
  return deadline;
}

// The session at `now`, past its deadline: timed-out Requests counted, then
// ended if its time is up, else scheduled again.
void SessionTracker::Settle(std::uint32_t slot, std::int64_t now) {
  Session& session = slots_[slot].session;
  for (Transaction& transaction : session.transactions) {
    if (transaction.Answered() || transaction.timedOut) continue;
    if (LastCopyMicros(transaction) + settings_.replyTimeoutMicros <= now) {
      transaction.timedOut = true;
      ++session.unanswered;
    }
  }
  const bool ends =
      Released(session.state)
          ? session.lastMicros + settings_.replyTimeoutMicros <= now
          : session.state == SessionState::Active
                ? session.grantedLifetime != 0xFFFF &&
                      session.acceptedMicros + session.grantedLifetime * kMicrosPerSecond <= now
                : DeadlineOf(session) <= now;
  if (ends) {
    if (session.state == SessionState::Active) session.state = SessionState::Expired;
    End(slot, false);
    return;
  }
  Schedule(slot);
}

void SessionTracker::ExpireUntil(std::int64_t now) {
  while (!heap_.empty() && slots_[heap_.front()].session.deadline <= now) Settle(heap_.front(), now);
}

void SessionTracker::End(std::uint32_t slot, bool open) {
  Session& session = slots_[slot].session;
  if (session.state == SessionState::SettingUp && !open) session.state = SessionState::Unanswered;
  for (SessionSink* sink : sinks_) sink->SessionEnded(session, open);

  summary_.sessions += 1;
  auto& states = session.protocol == Protocol::A11 ? summary_.a11States : summary_.mobileIpStates;
  ++states[static_cast<std::size_t>(session.state)];
  if (open) ++summary_.openAtEnd;
  summary_.requests += session.requests;
  summary_.retransmissions += session.retransmissions;
  summary_.unanswered += session.unanswered;
  summary_.duplicates += session.duplicates;
  summary_.relayed += session.relayed;
  summary_.replies += session.replies;
  summary_.repeatedReplies += session.repeatedReplies;
  summary_.unmatchedReplies += session.unmatchedReplies;
  summary_.updates += session.updates;
  summary_.acknowledges += session.acknowledges;
  for (const Transaction& transaction : session.transactions) {
    if (transaction.retransmissions != 0) ++summary_.retransmittedRequests;
    if (session.protocol == Protocol::A11 && transaction.kind == TransactionKind::Registration) {
      const auto found = byIdentification_.find(PendingKey{session.pcf, session.pdsn, transaction.identification});
      if (found != byIdentification_.end() && found->second == slot) byIdentification_.erase(found);
    }
  }

  if (session.hasImsi) {
    const auto found = byImsi_.find(session.imsi);
    if (found != byImsi_.end() && found->second == slot) byImsi_.erase(found);
  }
  byKey_.erase(slots_[slot].key);
  HeapRemove(slot);
  // The storage goes back now, not when the slot is taken again.
  std::vector<Transaction>().swap(session.transactions);
  freeSlots_.push_back(slot);
}

void SessionTracker::Finish() {
  ExpireUntil(now_);
  std::vector<std::uint32_t> open(heap_.begin(), heap_.end());
  std::sort(open.begin(), open.end(),
            [&](std::uint32_t a, std::uint32_t b) { return slots_[a].session.number < slots_[b].session.number; });
  for (const std::uint32_t slot : open) {
    Session& session = slots_[slot].session;
    for (Transaction& transaction : session.transactions) {
      if (!transaction.Answered() && !transaction.timedOut) {
        transaction.timedOut = true;
        ++session.unanswered;
      }
    }
    // A released session was only waiting for copies of its last frames.
    End(slot, !Released(session.state));
  }
}

void SessionTracker::Schedule(std::uint32_t slot) {
  Session& session = slots_[slot].session;
  const std::int64_t previous = session.deadline;
  session.deadline = DeadlineOf(session);
  if (session.deadline < previous) {
    HeapUp(session.heapIndex);
  } else {
    HeapDown(session.heapIndex);
  }
}

void SessionTracker::HeapUp(std::uint32_t index) {
  while (index > 0) {
    const std::uint32_t parent = (index - 1) / 2;
    if (slots_[heap_[parent]].session.deadline <= slots_[heap_[index]].session.deadline) break;
    std::swap(heap_[parent], heap_[index]);
    slots_[heap_[parent]].session.heapIndex = parent;
    slots_[heap_[index]].session.heapIndex = index;
    index = parent;
  }
}

void SessionTracker::HeapDown(std::uint32_t index) {
  const auto size = static_cast<std::uint32_t>(heap_.size());
  for (;;) {
    std::uint32_t smallest = index;
    for (const std::uint32_t child : {2 * index + 1, 2 * index + 2}) {
      if (child < size && slots_[heap_[child]].session.deadline < slots_[heap_[smallest]].session.deadline) {
        smallest = child;
      }
    }
    if (smallest == index) return;
    std::swap(heap_[smallest], heap_[index]);
    slots_[heap_[smallest]].session.heapIndex = smallest;
    slots_[heap_[index]].session.heapIndex = index;
    index = smallest;
  }
}

void SessionTracker::HeapRemove(std::uint32_t slot) {
  const std::uint32_t index = slots_[slot].session.heapIndex;
  const std::uint32_t last = heap_.back();
  heap_.pop_back();
  if (last == slot) return;
  heap_[index] = last;
  slots_[last].session.heapIndex = index;
  HeapUp(index);
  HeapDown(slots_[last].session.heapIndex);
}

}  // namespace qvsessions
