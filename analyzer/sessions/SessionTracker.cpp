#include "analyzer/sessions/SessionTracker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace qvsessions {

namespace {

// The same frame captured twice (a mirror port seeing both directions, or
// two taps) arrives within this of the first copy; a PCF's retransmission
// timer is a second or more.
constexpr std::int64_t kDuplicateWindowMicros = 100000;
// A session denied or never answered is kept this long after its last frame
// for the retries that usually follow within seconds.
constexpr std::int64_t kInactiveLingerMicros = 30000000;
// A released session is kept this long after its last frame for copies of
// the frames that released it: sent again, relayed, or answered again.
constexpr std::int64_t kReleasedLingerMicros = 5000000;
constexpr std::int64_t kMicrosPerSecond = 1000000;
// RFC 3344 lets a home agent that rejects the Identification (133) replace
// its high-order 32 bits; the low-order ones come from the Request.
constexpr std::uint8_t kIdentificationMismatch = 133;
constexpr std::uint64_t kLowHalf = 0xFFFFFFFFu;
// 136: "unknown PDSN address", sent with the PDSN to use instead.
constexpr std::uint8_t kUnknownPdsn = 136;
// The transactions whose storage a freed slot keeps for its next session.
constexpr std::size_t kTransactionsReused = 4;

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

// Each word multiplied by a constant of its own and the sum mixed once:
// the products are made side by side, where chained mixes would wait on
// one another.
std::uint32_t Digest(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::uint64_t e,
                     std::uint64_t f) noexcept {
  const std::uint64_t sum = a * 0x9e3779b97f4a7c15u + b * 0xc2b2ae3d27d4eb4fu + c * 0x165667b19e3779f9u +
                            d * 0xd6e8feb86659fd93u + e * 0xff51afd7ed558ccdu + f;
  return static_cast<std::uint32_t>(Mix(0, sum));
}

// Two endpoints and a value.
std::uint32_t Digest(const IpAddress& first, const IpAddress& second, std::uint64_t value) noexcept {
  const AddressWords a = WordsOf(first);
  const AddressWords b = WordsOf(second);
  return Digest(a.low, a.high, b.low, b.high, value, std::uint64_t{a.version} | std::uint64_t{b.version} << 8);
}

// Ipv4(address)'s words, made without going through its bytes.
AddressWords Ipv4Words(std::uint32_t address) noexcept {
  AddressWords words;
  if constexpr (std::endian::native == std::endian::little) {
    words.low = __builtin_bswap32(address);
  } else {
    words.low = static_cast<std::uint64_t>(address) << 32;
  }
  return words;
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

// The frame's sender, receiver and message, in a word.
std::uint32_t HopOf(const SessionFrame& frame) noexcept {
  return Digest(frame.source, frame.destination, static_cast<std::uint64_t>(frame.kind));
}

// Whether `frame` is the transaction's last frame again, captured a second
// time.
bool IsEcho(const Transaction& transaction, const SessionFrame& frame) noexcept {
  return transaction.lastHop == HopOf(frame) && frame.micros - transaction.lastHopMicros <= kDuplicateWindowMicros &&
         frame.micros >= transaction.lastHopMicros;
}

void SetLastHop(Transaction& transaction, const SessionFrame& frame) noexcept {
  transaction.lastHop = HopOf(frame);
  transaction.lastHopMicros = frame.micros;
}

// A frame of a transaction kept: when it is the transaction's last frame
// captured again, counted as a duplicate, and true. It becomes the
// transaction's last frame either way.
bool CountIfDuplicate(Session& session, Transaction& transaction, const SessionFrame& frame) noexcept {
  const bool echo = IsEcho(transaction, frame);
  SetLastHop(transaction, frame);
  if (echo) ++session.duplicates;
  return echo;
}

bool IsReleasingRequest(const Session& session, std::uint64_t identification) {
  for (auto it = session.transactions.rbegin(); it != session.transactions.rend(); ++it) {
    if (it->kind == TransactionKind::Registration) return it->identification == identification;
  }
  return false;
}

// `dropped`, the transaction after the first few kept, counted among those
// left out, its frames added to their span.
void Omit(OmittedTransactions& omitted, const Transaction& dropped) noexcept {
  if (omitted.count == 0) {
    omitted.firstFrame = dropped.requestFrame;
    omitted.firstMicros = dropped.requestMicros;
  }
  ++omitted.count;
  // The latest copy kept is the furthest from the Request.
  const std::uint32_t lastCopy = *std::max_element(dropped.copyFrames.begin(), dropped.copyFrames.end());
  omitted.lastFrame = std::max({omitted.lastFrame, dropped.requestFrame + lastCopy, dropped.answerFrame});
  omitted.lastMicros = std::max({omitted.lastMicros, dropped.requestMicros, dropped.lastRetransmissionMicros,
                                 dropped.answerMicros});
}

std::int64_t LastCopyMicros(const Transaction& transaction) noexcept {
  return transaction.retransmissions != 0 ? transaction.lastRetransmissionMicros : transaction.requestMicros;
}

}  // namespace

inline void SessionTracker::SetKey(Key& key, Protocol protocol, const AddressWords& first, const AddressWords& second,
                            std::uint64_t identity, bool byNai) noexcept {
  key.first[0] = first.low;
  key.first[1] = first.high;
  key.second[0] = second.low;
  key.second[1] = second.high;
  key.identity = identity;
  key.tag = static_cast<std::uint64_t>(protocol) | std::uint64_t{first.version} << 8 |
            std::uint64_t{second.version} << 16 | (byNai ? kByNai : 0);
}

inline std::uint32_t SessionTracker::HashOf(const Key& key) noexcept {
  return Digest(key.first[0], key.first[1], key.second[0], key.second[1], key.identity, key.tag);
}

inline void SessionTracker::KeyOfSession(const Session& session, Key& key) noexcept {
  if (session.protocol == Protocol::A11) {
    SetKey(key, session.protocol, WordsOf(session.pcf), WordsOf(session.pdsn), session.psi, false);
  } else {
    SetKey(key, session.protocol, WordsOf(session.pdsn), AddressWords{},
           session.keyedByNai ? session.naiHash : session.homeAddress, session.keyedByNai);
  }
}

inline bool SessionTracker::HasKey(const Session& session, const Key& key) noexcept {
  Key own;
  KeyOfSession(session, own);
  return own.identity == key.identity && own.tag == key.tag && own.first[0] == key.first[0] &&
         own.first[1] == key.first[1] && own.second[0] == key.second[0] && own.second[1] == key.second[1];
}

std::uint32_t SessionTracker::PendingHash(const Session& session, std::uint64_t identification) noexcept {
  return Digest(session.pcf, session.pdsn, identification);
}

SessionTracker::SessionTracker(TrackerSettings settings) : settings_(settings) {}

inline bool SessionTracker::KeyOf(const SessionFrame& frame, bool byNai, Key& key) noexcept {
  if (frame.protocol == Protocol::A11) {
    if (!frame.hasPsi) return false;
    // The PCF sends Requests and Acknowledges, the PDSN Replies and Updates.
    const bool fromPcf = frame.kind == MessageKind::Request || frame.kind == MessageKind::Acknowledge;
    SetKey(key, frame.protocol, WordsOf(fromPcf ? frame.source : frame.destination),
           WordsOf(fromPcf ? frame.destination : frame.source), frame.psi, false);
    return true;
  }
  if (!frame.hasHomeAgent) return false;
  if (!byNai && frame.hasHomeAddress && frame.homeAddress != 0) {
    SetKey(key, frame.protocol, Ipv4Words(frame.homeAgent), AddressWords{}, frame.homeAddress, false);
    return true;
  }
  if (!frame.hasNai) return false;
  SetKey(key, frame.protocol, Ipv4Words(frame.homeAgent), AddressWords{}, frame.NaiHashValue(), true);
  return true;
}

std::uint32_t SessionTracker::Find(const SessionFrame& frame, const Key* key, Unmatched& reason) {
  const auto byKey = [&](const Key& wanted) {
    return byKey_.Find(HashOf(wanted), [&](std::uint32_t slot) { return HasKey(At(slot), wanted); });
  };
  reason = Unmatched::NoSessionKey;
  if (key != nullptr) {
    reason = Unmatched::NoSession;
    if (const std::uint32_t found = byKey(*key); found != kNoSlot) return found;
  }
  if (frame.protocol == Protocol::MobileIp && key != nullptr && !key->ByNai()) {
    // A binding set up by NAI keeps its key when the home agent assigns an address.
    Key byNai;
    if (KeyOf(frame, true, byNai)) {
      if (const std::uint32_t found = byKey(byNai); found != kNoSlot) return found;
    }
  }
  if (frame.protocol == Protocol::A11 && !frame.hasPsi && frame.hasIdentification) {
    Session probe;
    const bool fromPcf = frame.kind == MessageKind::Acknowledge;
    probe.pcf = fromPcf ? frame.source : frame.destination;
    probe.pdsn = fromPcf ? frame.destination : frame.source;
    return pending_.Find(PendingHash(probe, frame.identification), [&](std::uint32_t slot) {
      Session& session = At(slot);
      return SameAddress(session.pcf, probe.pcf) && SameAddress(session.pdsn, probe.pdsn) &&
             FindTransaction(session, TransactionKind::Registration, frame.identification) != nullptr;
    });
  }
  return kNoSlot;
}

// A frame in no session; with a selection, in none selected.
void SessionTracker::CountUnmatched(const SessionFrame& frame, Unmatched reason) noexcept {
  SessionSummary& summary = settings_.selection == nullptr ? summary_ : unselected_;
  ++summary.framesByKind[static_cast<std::size_t>(frame.kind)];
  ++summary.unmatchedFrames[static_cast<std::size_t>(reason)];
}

FrameVerdict SessionTracker::Feed(const SessionFrame& frame) {
  const FrameVerdict verdict = Correlate(frame);
  if (events_ != nullptr) events_->FrameSeen(frame, verdict);
  return verdict;
}

FrameVerdict SessionTracker::Correlate(const SessionFrame& frame) {
  if (!started_ || frame.micros > now_) now_ = frame.micros;
  started_ = true;
  ExpireUntil(now_);

  FrameVerdict verdict;
  if (frame.protocol == Protocol::None || frame.kind == MessageKind::Other) {
    CountUnmatched(frame, Unmatched::NotRegistration);
    return verdict;
  }
  Unmatched reason = Unmatched::NoSession;
  Key key;
  const bool keyed = KeyOf(frame, false, key);
  std::uint32_t slot = Find(frame, keyed ? &key : nullptr, reason);
  if (frame.kind == MessageKind::Request) {
    // A released session takes copies of the Request that released it; any
    // other Request on its key, an Identification used before included,
    // starts the next session.
    if (slot != kNoSlot && Released(At(slot).state) && !IsReleasingRequest(At(slot), frame.identification)) {
      End(slot, false);
      slot = kNoSlot;
    }
    if (slot == kNoSlot) {
      if (keyed) slot = Open(key, frame);
    }
  }
  if (slot == kNoSlot) {
    verdict.reason = reason;
    CountUnmatched(frame, reason);
    return verdict;
  }

  Session& session = At(slot);
  ++session.frames;
  session.lastFrame = frame.frameNumber;
  session.lastMicros = std::max(session.lastMicros, frame.micros);
  SessionSummary& summary = SummaryOf(session);
  ++summary.framesByKind[static_cast<std::size_t>(frame.kind)];
  ++summary.framesInSessions;
  switch (frame.kind) {
    case MessageKind::Request: verdict.role = ApplyRequest(slot, frame); break;
    case MessageKind::Reply: verdict.role = ApplyReply(slot, frame); break;
    case MessageKind::Update: verdict.role = ApplyUpdate(slot, frame); break;
    case MessageKind::Acknowledge: verdict.role = ApplyAcknowledge(slot, frame); break;
    case MessageKind::Other: break;
  }
  // Applying may have ended another session, never this one.
  Schedule(slot);
  verdict.session = &At(slot);
  return verdict;
}

std::uint32_t SessionTracker::Open(const Key& key, const SessionFrame& frame) {
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = slotsMade_++;
    heapPlaces_.push_back(0);
    if ((slot >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<Session[]>(std::size_t{1} << kChunkBits));
  }
  Session& session = At(slot);
  // Copied from a blank session, the slot keeps the storage for
  // transactions and the NAI of the session that had it: a capture of short
  // sessions otherwise allocated and freed both for every session. A
  // Session{} made aside and moved in cleared a copy of its 368 bytes with
  // a string instruction slow to start, a third of opening a session.
  session = blank_;
  session.number = nextNumber_++;
  session.protocol = frame.protocol;
  session.pcf = frame.source;
  session.pdsn = frame.protocol == Protocol::A11 ? frame.destination : Ipv4(frame.homeAgent);
  session.psi = frame.psi;
  session.hasImsi = frame.hasImsi;
  session.imsi = frame.imsi;
  session.homeAddress = frame.homeAddress;
  session.nai.assign(frame.Nai());
  session.naiHash = frame.hasNai ? frame.NaiHashValue() : 0;
  session.keyedByNai = key.ByNai();
  session.selected = settings_.selection == nullptr || settings_.selection->Selects(session);
  session.firstFrame = frame.frameNumber;
  session.firstMicros = frame.micros;
  session.lastMicros = frame.micros;
  heapPlaces_[slot] = static_cast<std::uint32_t>(heap_.size());
  heap_.push_back({frame.micros, slot});
  // Moved up past every later deadline: left as the heap's last leaf, it
  // would not be reached while one of its parents has a later deadline.
  HeapUp(heapPlaces_[slot]);
  byKey_.Insert(HashOf(key), slot);
  SummaryOf(session).activity.Add(ActivitySeries::kSessionsStarted, frame.micros);
  if (events_ != nullptr && session.selected) events_->SessionOpened(session);
  LinkToSubscriber(slot, frame);
  return slot;
}

// A new session of a subscriber who has one open elsewhere: after a 136
// from another PDSN it is the redirect's second half; with access network
// identifiers it is an inter-PCF handoff.
void SessionTracker::LinkToSubscriber(std::uint32_t slot, const SessionFrame& frame) {
  if (!frame.hasImsi) return;
  const auto hash = static_cast<std::uint32_t>(Mix(0, frame.imsi));
  const std::uint32_t previousSlot =
      byImsi_.Find(hash, [&](std::uint32_t other) { return At(other).imsi == frame.imsi; });
  if (previousSlot != kNoSlot) byImsi_.Erase(hash, previousSlot);
  byImsi_.Insert(hash, slot);
  if (previousSlot == kNoSlot) return;
  Session& previous = At(previousSlot);
  Session& session = At(slot);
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
  Session& session = At(slot);
  std::vector<Transaction>& kept = session.transactions;
  if (kept.size() == kTransactionsKept) {
    // The oldest after the first few makes room.
    const Transaction& dropped = kept[kFirstTransactionsKept];
    if (session.protocol == Protocol::A11 && dropped.kind == TransactionKind::Registration) {
      if (!dropped.Answered()) pending_.Erase(PendingHash(session, dropped.identification), slot);
    }
    if (dropped.timedOut) Done(session, dropped, Outcome::Unanswered);
    if (dropped.retransmissions != 0) ++SummaryOf(session).retransmittedRequests;
    Omit(session.omitted.Make(), dropped);
    kept.erase(kept.begin() + kFirstTransactionsKept);
  }
  Transaction& transaction = kept.emplace_back();
  transaction.kind = kind;
  transaction.identification = frame.identification;
  transaction.requestFrame = frame.frameNumber;
  transaction.requestMicros = frame.micros;
  transaction.lifetime = frame.lifetime;
  SetLastHop(transaction, frame);
  return transaction;
}

FrameRole SessionTracker::ApplyRequest(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = At(slot);
  if (Transaction* known = FindTransaction(session, TransactionKind::Registration, frame.identification)) {
    if (CountIfDuplicate(session, *known, frame)) return FrameRole::Duplicate;
    if (!SameAddress(frame.source, session.pcf)) {
      ++session.relayed;
      return FrameRole::Relayed;
    }
    return RequestCopy(session, *known, frame);
  }

  Transaction& transaction = Begin(slot, TransactionKind::Registration, frame);
  transaction.request = frame.lifetime == 0                     ? RequestKind::Deregistration
                        : frame.panid != 0 || frame.canid != 0 ? RequestKind::Handoff
                        : session.requests == 0                 ? RequestKind::Initial
                                                                : RequestKind::Reregistration;
  ++session.requests;
  SummaryOf(session).activity.Add(ActivitySeries::kRequestsSent, frame.micros);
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
  if (frame.hasServiceOption) {
    session.hasServiceOption = true;
    session.serviceOption = frame.serviceOption;
  }
  if (session.protocol == Protocol::A11) {
    pending_.Insert(PendingHash(session, frame.identification), slot);
  }
  return FrameRole::Request;
}

// A Request or Update sent again: for want of an answer, or because the
// answer was lost.
FrameRole SessionTracker::RequestCopy(Session& session, Transaction& transaction, const SessionFrame& frame) {
  ++transaction.retransmissions;
  ++session.retransmissions;
  transaction.lastRetransmissionMicros = frame.micros;
  // The first few copies each in a place of its own, the later ones in the
  // last place (a count that wrapped too).
  const std::size_t copies = transaction.retransmissions;
  const std::size_t place = copies == 0 || copies > kCopyFramesKept ? kCopyFramesKept - 1 : copies - 1;
  const std::uint64_t distance = frame.frameNumber - transaction.requestFrame;
  transaction.copyFrames[place] = distance <= UINT32_MAX ? static_cast<std::uint32_t>(distance) : 0;
  // A copy sent after the timeout waits for an answer of its own; one sent
  // after the answer changes nothing of it.
  if (transaction.timedOut && !transaction.Answered()) {
    transaction.timedOut = false;
    --session.unanswered;
  }
  return FrameRole::Retransmission;
}

// A Reply or Acknowledge for a transaction already answered.
FrameRole SessionTracker::AnswerCopy(Session& session, Transaction& transaction, const SessionFrame& frame) {
  if (CountIfDuplicate(session, transaction, frame)) return FrameRole::Duplicate;
  if (SameAddress(frame.destination, session.pcf) && !SameAddress(frame.source, session.pdsn) &&
      session.protocol == Protocol::MobileIp) {
    ++session.relayed;
    return FrameRole::Relayed;
  }
  ++session.repeatedReplies;
  return FrameRole::RepeatedReply;
}

void SessionTracker::Answer(Session& session, Transaction& transaction, const SessionFrame& frame) {
  SetLastHop(transaction, frame);
  transaction.answerFrame = frame.frameNumber;
  transaction.answerMicros = frame.micros;
  transaction.code = frame.code;
  // A Mobile IP Reply's lifetime is not among the attributes: an accepted
  // Request is taken as granted what it asked for.
  transaction.granted = frame.hasLifetime                             ? frame.lifetime
                        : Accepted(session.protocol, frame.code) ? transaction.lifetime
                                                                   : 0;
  // Late by capture time, whether or not a frame came between to time the
  // transaction out; a Request counted unanswered stays so.
  const bool late = frame.micros - LastCopyMicros(transaction) > settings_.replyTimeoutMicros;
  if (late) {
    ++session.lateReplies;
    if (!transaction.timedOut) ++session.unanswered;
  } else if (transaction.timedOut) {
    --session.unanswered;
  }
  transaction.timedOut = late;
  if (!late) Done(session, transaction, Accepted(session.protocol, frame.code) ? Outcome::Accepted : Outcome::Denied);
  const std::int64_t response = frame.micros - transaction.requestMicros;
  if (response < 0) ++SummaryOf(session).clockSteps;
  if (!transaction.Timed()) return;
  if (session.minResponse < 0 || response < session.minResponse) session.minResponse = response;
  session.maxResponse = std::max(session.maxResponse, response);
  SummaryOf(session).responseTimes.Add(response);
}

FrameRole SessionTracker::ApplyReply(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = At(slot);
  Transaction* transaction = FindTransaction(session, TransactionKind::Registration, frame.identification);
  if (transaction == nullptr && frame.code == kIdentificationMismatch) {
    transaction = FindByLowHalf(session, frame.identification);
  }
  if (transaction != nullptr && transaction->Answered()) return AnswerCopy(session, *transaction, frame);
  ++session.replies;
  CountCode(session, frame.code);
  SummaryOf(session).replyCodes.Add(session.protocol, frame.code);
  if (transaction == nullptr) {
    ++session.unmatchedReplies;
    return FrameRole::UnmatchedReply;
  }
  Answer(session, *transaction, frame);
  if (session.protocol == Protocol::A11) {
    pending_.Erase(PendingHash(session, transaction->identification), slot);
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
    // The capture's clock, not the Reply's own time: a Reply stamped early
    // would otherwise end the lifetime it grants before it began.
    session.acceptedMicros = now_;
  }
  return FrameRole::Reply;
}

FrameRole SessionTracker::ApplyUpdate(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = At(slot);
  if (Transaction* known = FindTransaction(session, TransactionKind::Update, frame.identification)) {
    if (CountIfDuplicate(session, *known, frame)) return FrameRole::Duplicate;
    return RequestCopy(session, *known, frame);
  }
  Begin(slot, TransactionKind::Update, frame);
  ++session.updates;
  return FrameRole::Update;
}

FrameRole SessionTracker::ApplyAcknowledge(std::uint32_t slot, const SessionFrame& frame) {
  Session& session = At(slot);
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
  if (Released(session.state)) return std::min(deadline, session.lastMicros + kReleasedLingerMicros);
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
  Session& session = At(slot);
  for (Transaction& transaction : session.transactions) {
    if (transaction.Answered() || transaction.timedOut) continue;
    if (LastCopyMicros(transaction) + settings_.replyTimeoutMicros <= now) {
      transaction.timedOut = true;
      ++session.unanswered;
    }
  }
  const bool ends =
      Released(session.state)
          ? session.lastMicros + kReleasedLingerMicros <= now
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

// Each session at its deadline, in the order of the deadlines, however far
// the clock moved: a session that times out a Request, and lingers, and
// ends, all before the next frame, ends after one whose end came first.
void SessionTracker::ExpireUntil(std::int64_t now) {
  while (!heap_.empty() && heap_.front().deadline <= now) Settle(heap_.front().slot, heap_.front().deadline);
}

void SessionTracker::Done(const Session& session, const Transaction& transaction, Outcome outcome) {
  if (events_ != nullptr && session.selected) events_->TransactionDone(session, transaction, outcome);
}

void SessionTracker::DoneUnanswered(const Session& session) {
  for (const Transaction& transaction : session.transactions) {
    if (transaction.timedOut) events_->TransactionDone(session, transaction, Outcome::Unanswered);
  }
}

void SessionTracker::End(std::uint32_t slot, bool open) {
  Session& session = At(slot);
  if (session.state == SessionState::SettingUp && !open) session.state = SessionState::Unanswered;
  if (session.selected) {
    for (SessionSink* sink : sinks_) sink->SessionEnded(session, open);
    if (events_ != nullptr) {
      DoneUnanswered(session);
      events_->SessionEnded(session, open);
    }
  }
  SessionSummary& summary = SummaryOf(session);

  summary.sessions += 1;
  auto& states = session.protocol == Protocol::A11 ? summary.a11States : summary.mobileIpStates;
  ++states[static_cast<std::size_t>(session.state)];
  if (open) ++summary.openAtEnd;
  summary.requests += session.requests;
  summary.retransmissions += session.retransmissions;
  summary.unanswered += session.unanswered;
  summary.duplicates += session.duplicates;
  summary.relayed += session.relayed;
  summary.replies += session.replies;
  summary.repeatedReplies += session.repeatedReplies;
  summary.unmatchedReplies += session.unmatchedReplies;
  summary.lateReplies += session.lateReplies;
  summary.updates += session.updates;
  summary.acknowledges += session.acknowledges;
  for (const Transaction& transaction : session.transactions) {
    if (transaction.retransmissions != 0) ++summary.retransmittedRequests;
    if (session.protocol == Protocol::A11 && transaction.kind == TransactionKind::Registration &&
        !transaction.Answered()) {
      pending_.Erase(PendingHash(session, transaction.identification), slot);
    }
  }

  if (session.hasImsi) byImsi_.Erase(static_cast<std::uint32_t>(Mix(0, session.imsi)), slot);
  Key key;
  KeyOfSession(session, key);
  byKey_.Erase(HashOf(key), slot);
  HeapRemove(slot);
  // A few transactions' storage stays with the slot for the next session;
  // more goes back now, so that a free slot holds little.
  if (session.transactions.capacity() > kTransactionsReused) {
    std::vector<Transaction>().swap(session.transactions);
  } else {
    session.transactions.clear();
  }
  session.nai.clear();
  session.omitted.Clear();
  freeSlots_.push_back(slot);
}

void SessionTracker::Finish() {
  ExpireUntil(now_);
  std::vector<std::uint32_t> open;
  open.reserve(heap_.size());
  for (const DeadlineEntry& entry : heap_) open.push_back(entry.slot);
  std::sort(open.begin(), open.end(),
            [&](std::uint32_t a, std::uint32_t b) { return At(a).number < At(b).number; });
  for (const std::uint32_t slot : open) {
    Session& session = At(slot);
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
  const std::uint32_t index = heapPlaces_[slot];
  const std::int64_t previous = heap_[index].deadline;
  heap_[index].deadline = DeadlineOf(At(slot));
  if (heap_[index].deadline < previous) {
    HeapUp(index);
  } else {
    HeapDown(index);
  }
}

// The entry at `index` moved up, its parents down, until it sits under an
// earlier or equal deadline.
void SessionTracker::HeapUp(std::uint32_t index) {
  const DeadlineEntry moving = heap_[index];
  while (index > 0) {
    const std::uint32_t parent = (index - 1) / 2;
    if (heap_[parent].deadline <= moving.deadline) break;
    Place(index, heap_[parent]);
    index = parent;
  }
  Place(index, moving);
}

// The entry at `index` moved down, its earliest child up, until no child
// is earlier.
void SessionTracker::HeapDown(std::uint32_t index) {
  const DeadlineEntry moving = heap_[index];
  const auto size = static_cast<std::uint32_t>(heap_.size());
  for (;;) {
    std::uint32_t earliest = index;
    std::int64_t deadline = moving.deadline;
    for (const std::uint32_t child : {2 * index + 1, 2 * index + 2}) {
      if (child < size && heap_[child].deadline < deadline) {
        earliest = child;
        deadline = heap_[child].deadline;
      }
    }
    if (earliest == index) break;
    Place(index, heap_[earliest]);
    index = earliest;
  }
  Place(index, moving);
}

void SessionTracker::Place(std::uint32_t index, const DeadlineEntry& entry) {
  heap_[index] = entry;
  heapPlaces_[entry.slot] = index;
}

void SessionTracker::HeapRemove(std::uint32_t slot) {
  const std::uint32_t index = heapPlaces_[slot];
  const DeadlineEntry last = heap_.back();
  heap_.pop_back();
  if (last.slot == slot) return;
  Place(index, last);
  HeapUp(index);
  HeapDown(heapPlaces_[last.slot]);
}

}  // namespace qvsessions
