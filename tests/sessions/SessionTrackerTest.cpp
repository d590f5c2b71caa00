// The session model: keys, transactions, copies, states and links, fed with
// frames made up field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "analyzer/sessions/SessionTracker.h"
#include "tests/sessions/A11Frames.h"

namespace qvsessions {
namespace {

constexpr std::int64_t kSecond = 1000000;

// Writes down every session as it ends.
struct Ended final : SessionSink {
  struct Entry {
    Session session;
    bool open;
  };
  std::vector<Entry> sessions;
  void SessionEnded(const Session& session, bool open) override { sessions.push_back({session, open}); }
};

struct Tracked {
  explicit Tracked(TrackerSettings settings = {}) : tracker(settings) { tracker.AddSink(ended); }
  std::vector<FrameRole> Feed(const std::vector<SessionFrame>& frames) {
    std::vector<FrameRole> roles;
    for (const SessionFrame& frame : frames) roles.push_back(tracker.Feed(frame).role);
    return roles;
  }
  SessionTracker tracker;
  Ended ended;
};

TEST(SessionTrackerTest, SetUpReRegisteredAndReleasedByThePcf) {
  A11Frames f;
  Tracked run;
  const auto roles = run.Feed({f.Request(0, 1, 1800), f.Reply(12 * kMillis, 1, 0, 1800), f.Request(60 * kSecond, 2, 1800),
                               f.Reply(60 * kSecond + 8 * kMillis, 2, 0, 1800), f.Request(90 * kSecond, 3, 0),
                               f.Reply(90 * kSecond + 30 * kMillis, 3, 0, 0)});
  EXPECT_EQ(roles, (std::vector{FrameRole::Request, FrameRole::Reply, FrameRole::Request, FrameRole::Reply,
                                FrameRole::Request, FrameRole::Reply}));
  run.tracker.Finish();
  ASSERT_EQ(run.ended.sessions.size(), 1u);
  const Session& session = run.ended.sessions[0].session;
  EXPECT_FALSE(run.ended.sessions[0].open);
  EXPECT_EQ(session.state, SessionState::ReleasedByPcf);
  EXPECT_EQ(session.requests, 3u);
  EXPECT_EQ(session.replies, 3u);
  EXPECT_EQ(session.reregistrations, 1u);
  EXPECT_EQ(session.minResponse, 8 * kMillis);
  EXPECT_EQ(session.MedianResponse(), 12 * kMillis);
  EXPECT_EQ(session.maxResponse, 30 * kMillis);
  EXPECT_EQ(session.firstFrame, 1u);
  EXPECT_EQ(session.lastFrame, 6u);
}

TEST(SessionTrackerTest, UpdateAndAcknowledgeThenLifetimeZeroIsAReleaseByThePdsn) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800), f.Update(5 * kSecond, 9),
            f.Acknowledge(5 * kSecond + 4 * kMillis, 9, 0), f.Request(5 * kSecond + 20 * kMillis, 2, 0),
            f.Reply(5 * kSecond + 31 * kMillis, 2, 0, 0)});
  run.tracker.Finish();
  ASSERT_EQ(run.ended.sessions.size(), 1u);
  const Session& session = run.ended.sessions[0].session;
  EXPECT_EQ(session.state, SessionState::ReleasedByPdsn);
  EXPECT_EQ(session.updates, 1u);
  EXPECT_EQ(session.acknowledges, 1u);
}

TEST(SessionTrackerTest, ADenialWith136AndSuccessElsewhereIsARedirect) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800), f.Reply(12 * kMillis, 1, 136, 0), f.Request(30 * kMillis, 2, 1800, kPcf, kOtherPdsn),
            f.Reply(41 * kMillis, 2, 0, 1800, kPcf, kOtherPdsn)});
  ASSERT_EQ(run.ended.sessions.size(), 1u);  // the denied one ends as the second starts
  EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::Redirected);
  EXPECT_EQ(run.ended.sessions[0].session.redirectedTo, 2u);
  run.tracker.Finish();
  ASSERT_EQ(run.ended.sessions.size(), 2u);
  EXPECT_EQ(run.ended.sessions[1].session.redirectedFrom, 1u);
  EXPECT_EQ(run.ended.sessions[1].session.state, SessionState::Active);
  EXPECT_TRUE(run.ended.sessions[1].open);
}

TEST(SessionTrackerTest, ADenialOtherThan136StaysDenied) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800), f.Reply(12 * kMillis, 1, 131, 0), f.Request(60 * kSecond, 2, 1800, kOtherPcf)});
  ASSERT_GE(run.ended.sessions.size(), 1u);
  EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::Denied);
  EXPECT_EQ(run.ended.sessions[0].session.lastDenial, 131);
}

// The same Identification again: a copy within milliseconds is the same
// frame captured twice; later it is sent again.
TEST(SessionTrackerTest, CopiesOfARequestAreDuplicatesOrRetransmissions) {
  A11Frames f;
  Tracked run;
  const auto roles = run.Feed({f.Request(0, 1, 1800), f.Request(50, 1, 1800), f.Request(kSecond, 1, 1800),
                               f.Request(2 * kSecond, 1, 1800), f.Reply(2 * kSecond + 5 * kMillis, 1, 0, 1800),
                               f.Reply(2 * kSecond + 5 * kMillis + 20, 1, 0, 1800),
                               f.Reply(3 * kSecond, 1, 0, 1800)});
  EXPECT_EQ(roles, (std::vector{FrameRole::Request, FrameRole::Duplicate, FrameRole::Retransmission,
                                FrameRole::Retransmission, FrameRole::Reply, FrameRole::Duplicate,
                                FrameRole::RepeatedReply}));
  run.tracker.Finish();
  const Session& session = run.ended.sessions.at(0).session;
  EXPECT_EQ(session.requests, 1u);
  EXPECT_EQ(session.retransmissions, 2u);
  EXPECT_EQ(session.duplicates, 2u);
  EXPECT_EQ(session.unanswered, 0u);
  ASSERT_EQ(session.transactions.size(), 1u);
  EXPECT_EQ(session.transactions[0].answerMicros - session.transactions[0].requestMicros, 2 * kSecond + 5 * kMillis);
  EXPECT_EQ(session.transactions[0].answerMicros - session.transactions[0].lastRetransmissionMicros, 5 * kMillis);
  EXPECT_EQ(session.transactions[0].copyFrames, (std::array<std::uint32_t, kCopyFramesKept>{2, 3}));
  EXPECT_EQ(run.tracker.Summary().retransmittedRequests, 1u);
}

// Of many copies, the frames of the first and the latest are kept.
TEST(SessionTrackerTest, ATransactionKeepsTheFramesOfItsFirstCopiesAndItsLast) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800)});
  for (std::int64_t copy = 1; copy <= 6; ++copy) run.Feed({f.Update(copy * kMillis, 5), f.Request(copy * kSecond, 1, 1800)});
  run.tracker.Finish();
  const Session& session = run.ended.sessions.at(0).session;
  ASSERT_EQ(session.transactions.size(), 2u);
  // The Request's copies are frames 3, 5, 7, 9, 11 and 13.
  EXPECT_EQ(session.transactions[0].retransmissions, 6u);
  EXPECT_EQ(session.transactions[0].copyFrames, (std::array<std::uint32_t, kCopyFramesKept>{2, 12}));
}

TEST(SessionTrackerTest, ARequestWithoutReplyWithinTheTimeoutIsUnanswered) {
  for (const std::int64_t timeout : {5 * kSecond, 2 * kSecond}) {
    A11Frames f;
    Tracked run(TrackerSettings{timeout});
    // A frame of another session moves the capture's clock on.
    run.Feed({f.Request(0, 1, 1800), f.Request(3 * kSecond, 5, 1800, kOtherPcf), f.Request(40 * kSecond, 6, 1800, kOtherPcf, kOtherPdsn)});
    run.tracker.Finish();
    ASSERT_EQ(run.ended.sessions.size(), 3u);
    const Session& first = run.ended.sessions[0].session;
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.state, SessionState::Unanswered);
    EXPECT_EQ(first.unanswered, 1u);
    EXPECT_FALSE(run.ended.sessions[0].open);
    EXPECT_EQ(run.tracker.Summary().unanswered, 3u);
  }
}

TEST(SessionTrackerTest, AGrantedLifetimeRunningOutIsAnExpiry) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 10), f.Reply(10 * kMillis, 1, 0, 10), f.Request(30 * kSecond, 1, 10, kOtherPcf)});
  ASSERT_GE(run.ended.sessions.size(), 1u);
  EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::Expired);
  EXPECT_FALSE(run.ended.sessions[0].open);
}

// A session opened while an earlier one waits for a later deadline ends at
// its own, not still open at the end: below the earlier one in the
// deadline heap it would be out of sight.
TEST(SessionTrackerTest, ASessionOpenedBehindALaterDeadlineEndsAtItsOwn) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800), f.Request(kSecond, 2, 1800, kOtherPcf),
            f.Request(40 * kSecond, 3, 1800, kOtherPcf, kOtherPdsn)});
  ASSERT_EQ(run.ended.sessions.size(), 1u);
  EXPECT_EQ(run.ended.sessions[0].session.number, 2u);
  EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::Unanswered);
  EXPECT_FALSE(run.ended.sessions[0].open);
}

TEST(SessionTrackerTest, RepliesThatAnswerNothingAreReportedAsSuch) {
  A11Frames f;
  Tracked run;
  // Captured from the middle: a Reply with no session, then a session whose
  // Reply carries an Identification no Request had.
  const std::vector<SessionFrame> frames = {f.Reply(0, 77, 0, 1800), f.Request(kSecond, 1, 1800),
                                            f.Reply(kSecond + 10 * kMillis, 2, 0, 1800)};
  const FrameVerdict first = run.tracker.Feed(frames[0]);
  EXPECT_EQ(first.role, FrameRole::Unmatched);
  EXPECT_EQ(first.reason, Unmatched::NoSession);
  EXPECT_EQ(first.session, nullptr);
  EXPECT_EQ(run.tracker.Feed(frames[1]).role, FrameRole::Request);
  EXPECT_EQ(run.tracker.Feed(frames[2]).role, FrameRole::UnmatchedReply);
  run.tracker.Finish();
  EXPECT_EQ(run.ended.sessions.at(0).session.unmatchedReplies, 1u);
  EXPECT_EQ(run.tracker.Summary().unmatchedFrames[static_cast<std::size_t>(Unmatched::NoSession)], 1u);
  EXPECT_EQ(run.tracker.Summary().framesInSessions, 2u);
}

TEST(SessionTrackerTest, AnIdentificationReusedAfterReleaseStartsTheNextSession) {
  A11Frames f;
  Tracked run;
  run.Feed({f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800), f.Request(kSecond, 2, 0),
            f.Reply(kSecond + 10 * kMillis, 2, 0, 0), f.Request(2 * kSecond, 1, 1800), f.Reply(2 * kSecond + 9 * kMillis, 1, 0, 1800)});
  run.tracker.Finish();
  ASSERT_EQ(run.ended.sessions.size(), 2u);
  EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::ReleasedByPcf);
  EXPECT_EQ(run.ended.sessions[1].session.state, SessionState::Active);
  EXPECT_EQ(run.ended.sessions[1].session.firstFrame, 5u);
  EXPECT_EQ(run.ended.sessions[1].session.replies, 1u);
}

// An answer within the reply timeout of its Request's last copy is timed;
// one after it is matched all the same, counted late and unanswered, and
// kept out of the response times, whether or not another frame came first
// to time the Request out; one time-stamped before its Request is counted
// and kept out of them too.
TEST(SessionTrackerTest, AnswersAfterTheTimeoutAreLateAndAnswersBeforeTheRequestAreNotTimed) {
  struct Case {
    const char* name;
    std::int64_t timeout;
    std::vector<SessionFrame> frames;  // an accepted Request first, answered in 10 ms
    std::uint32_t late;
    std::uint32_t unanswered;
    std::uint64_t clockSteps;
    std::vector<std::int64_t> responseTimes;  // the session's min and max
  };
  const std::int64_t kFive = 5 * kSecond;
  const auto accepted = [](A11Frames& f) {
    return std::vector<SessionFrame>{f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800)};
  };
  const auto with = [&](std::vector<SessionFrame> (*more)(A11Frames&)) {
    A11Frames f;
    std::vector<SessionFrame> frames = accepted(f);
    for (const SessionFrame& frame : more(f)) frames.push_back(frame);
    return frames;
  };
  const std::int64_t t = 100 * kSecond;  // the second Request
  const Case cases[] = {
      {"another session's frame at +7 s, the Reply at +10 s", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Request(t + 7 * kSecond, 1, 1800, kOtherPcf),
                            f.Reply(t + 10 * kSecond, 2, 0, 1800)};
       }),
       1, 1, 0, {10 * kMillis, 10 * kMillis}},
      {"the Reply at +10 s with nothing between", kFive,
       with([](A11Frames& f) { return std::vector{f.Request(t, 2, 1800), f.Reply(t + 10 * kSecond, 2, 0, 1800)}; }),
       1, 1, 0, {10 * kMillis, 10 * kMillis}},
      {"the Reply at +10 s within a timeout of 20 s", 20 * kSecond,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Request(t + 7 * kSecond, 1, 1800, kOtherPcf),
                            f.Reply(t + 10 * kSecond, 2, 0, 1800)};
       }),
       0, 0, 0, {10 * kMillis, 10 * kSecond}},
      {"the Reply at the timeout itself", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Request(t + 3 * kSecond, 1, 1800, kOtherPcf),
                            f.Reply(t + 5 * kSecond, 2, 0, 1800)};
       }),
       0, 0, 0, {10 * kMillis, 5 * kSecond}},
      {"a copy sent after the timeout, answered within its own", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Request(t + 6 * kSecond, 1, 1800, kOtherPcf),
                            f.Request(t + 7 * kSecond, 2, 1800), f.Reply(t + 7 * kSecond + 5 * kMillis, 2, 0, 1800)};
       }),
       0, 0, 0, {10 * kMillis, 7 * kSecond + 5 * kMillis}},
      {"a copy sent after a late Reply", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Reply(t + 10 * kSecond, 2, 0, 1800), f.Request(t + 11 * kSecond, 2, 1800)};
       }),
       1, 1, 0, {10 * kMillis, 10 * kMillis}},
      {"an Update acknowledged at +10 s", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Update(t, 9), f.Request(t + 7 * kSecond, 1, 1800, kOtherPcf), f.Acknowledge(t + 10 * kSecond, 9, 0)};
       }),
       1, 1, 0, {10 * kMillis, 10 * kMillis}},
      {"a Request stamped 100,000 s early", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t - 100000 * kSecond, 2, 1800), f.Reply(t + 11 * kMillis, 2, 0, 1800)};
       }),
       1, 1, 0, {10 * kMillis, 10 * kMillis}},
      // The lifetime it grants runs from when it was captured.
      {"a Reply stamped 100,000 s early", kFive,
       with([](A11Frames& f) {
         return std::vector{f.Request(t, 2, 1800), f.Reply(t - 100000 * kSecond, 2, 0, 1800),
                            f.Request(t + 60 * kSecond, 3, 0), f.Reply(t + 60 * kSecond + 5 * kMillis, 3, 0, 0)};
       }),
       0, 0, 1, {5 * kMillis, 10 * kMillis}},
      {"a Reply a second before its Request, alone", kFive,
       [] {
         A11Frames f;
         return std::vector{f.Request(5 * kSecond, 1, 1800), f.Reply(4 * kSecond, 1, 0, 1800)};
       }(),
       0, 0, 1, {-1, -1}},
  };
  for (const Case& test : cases) {
    Tracked run(TrackerSettings{test.timeout});
    for (const SessionFrame& frame : test.frames) {
      // Every answer is matched, late or not.
      const FrameRole role = run.tracker.Feed(frame).role;
      EXPECT_NE(role, FrameRole::UnmatchedReply) << test.name;
      EXPECT_NE(role, FrameRole::Unmatched) << test.name;
    }
    run.tracker.Finish();
    ASSERT_GE(run.ended.sessions.size(), 1u) << test.name;
    const Session& session = run.ended.sessions[0].session;
    // Every frame but the other session's in the first session.
    const auto own = std::count_if(test.frames.begin(), test.frames.end(),
                                   [](const SessionFrame& frame) { return !SameAddress(frame.source, kOtherPcf); });
    EXPECT_EQ(session.number, 1u) << test.name;
    EXPECT_EQ(session.frames, static_cast<std::uint32_t>(own)) << test.name;
    const SessionSummary& summary = run.tracker.Summary();
    EXPECT_EQ(session.lateReplies, test.late) << test.name;
    EXPECT_EQ(summary.lateReplies, test.late) << test.name;
    EXPECT_EQ(session.unanswered, test.unanswered) << test.name;
    EXPECT_EQ(summary.clockSteps, test.clockSteps) << test.name;
    EXPECT_EQ(session.minResponse, test.responseTimes[0]) << test.name;
    EXPECT_EQ(session.maxResponse, test.responseTimes[1]) << test.name;
    EXPECT_EQ(summary.responseTimes.Max(), test.responseTimes[1]) << test.name;
    std::uint64_t timed = 0;
    std::uint32_t late = 0;
    for (const Transaction& transaction : session.transactions) {
      if (transaction.Timed()) ++timed;
      if (transaction.Late()) ++late;
    }
    EXPECT_EQ(summary.responseTimes.Count(), timed) << test.name;
    EXPECT_EQ(late, test.late) << test.name;
  }
}

// The reply timeout times answers and nothing else: a released session
// waits as long for copies of its last frames whatever it is set to.
TEST(SessionTrackerTest, TheReplyTimeoutLeavesTheWaitForCopiesOfAReleaseAsItIs) {
  for (const std::int64_t timeout : {kMillis, 5 * kSecond, 60 * kSecond}) {
    A11Frames f;
    Tracked run(TrackerSettings{timeout});
    const auto roles = run.Feed({f.Request(0, 1, 1800), f.Reply(kMillis, 1, 0, 1800), f.Request(kSecond, 2, 0),
                                 f.Reply(kSecond + kMillis, 2, 0, 0), f.Request(2 * kSecond, 2, 0),
                                 f.Request(10 * kSecond, 5, 1800, kOtherPcf)});
    EXPECT_EQ(roles[4], FrameRole::Retransmission) << timeout;
    ASSERT_GE(run.ended.sessions.size(), 1u) << timeout;
    EXPECT_EQ(run.ended.sessions[0].session.state, SessionState::ReleasedByPcf) << timeout;
    EXPECT_EQ(run.ended.sessions[0].session.lateReplies, 0u) << timeout;
  }
}

TEST(SessionTrackerTest, ARequestWithAccessNetworkIdentifiersLinksTheHandoff) {
  A11Frames f;
  Tracked run;
  SessionFrame handoff = f.Request(100 * kSecond, 5, 1800, kOtherPcf);
  handoff.panid = 0x0fa10021;
  handoff.canid = 0x0fa20021;
  run.Feed({f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800), handoff,
            f.Reply(100 * kSecond + 9 * kMillis, 5, 0, 1800, kOtherPcf), f.Update(100 * kSecond + 50 * kMillis, 9),
            f.Acknowledge(100 * kSecond + 55 * kMillis, 9, 0), f.Request(100 * kSecond + 60 * kMillis, 2, 0),
            f.Reply(100 * kSecond + 70 * kMillis, 2, 0, 0)});
  run.tracker.Finish();
  ASSERT_EQ(run.ended.sessions.size(), 2u);
  const Session& old = run.ended.sessions[0].session;
  const Session& now = run.ended.sessions[1].session;
  EXPECT_EQ(old.state, SessionState::ReleasedByPdsn);
  EXPECT_EQ(old.handoffTo, now.number);
  EXPECT_EQ(now.handoffFrom, old.number);
  EXPECT_EQ(now.panid, 0x0fa10021u);
}

// Writes down what the tracker tells of each transaction done, as
// "session kind outcome", with "timed" when its response time counts.
struct Told final : TrackerEvents {
  void FrameSeen(const SessionFrame&, const FrameVerdict&) override {}
  void SessionOpened(const Session& session) override { lines.push_back(std::to_string(session.number) + " opened"); }
  void TransactionDone(const Session& session, const Transaction& transaction, Outcome outcome) override {
    constexpr const char* kKinds[] = {"initial", "re-registration", "de-registration", "handoff"};
    constexpr const char* kOutcomes[] = {"accepted", "denied", "unanswered"};
    const char* kind = transaction.kind == TransactionKind::Update ? "update" : kKinds[static_cast<int>(transaction.request)];
    lines.push_back(std::to_string(session.number) + " " + kind + " " + kOutcomes[static_cast<int>(outcome)] +
                    (transaction.Timed() ? " timed" : ""));
  }
  void SessionEnded(const Session& session, bool open) override {
    lines.push_back(std::to_string(session.number) + (open ? " open at the end" : " ended"));
  }
  std::vector<std::string> lines;
};

// Each kind of Request and each outcome, as the counters take them: a late
// Reply leaves its Request unanswered, told when the session ends.
TEST(SessionTrackerTest, TellsEachTransactionOnceWithItsKindAndOutcome) {
  A11Frames f;
  Tracked run;
  Told told;
  run.tracker.SetEvents(told);
  SessionFrame handoff = f.Request(100 * kSecond, 5, 1800, kOtherPcf);
  handoff.panid = 0x0fa10021;
  run.Feed({f.Request(0, 1, 1800), f.Reply(10 * kMillis, 1, 0, 1800), f.Request(60 * kSecond, 2, 1800),
            f.Reply(70 * kSecond, 2, 0, 1800), f.Request(80 * kSecond, 3, 1800),
            f.Reply(80 * kSecond + 5 * kMillis, 3, 131, 0), handoff,
            f.Reply(100 * kSecond + 9 * kMillis, 5, 0, 1800, kOtherPcf), f.Update(100 * kSecond + 50 * kMillis, 9),
            f.Acknowledge(100 * kSecond + 55 * kMillis, 9, 0), f.Request(100 * kSecond + 60 * kMillis, 4, 0),
            f.Reply(100 * kSecond + 70 * kMillis, 4, 0, 0)});
  run.tracker.Finish();
  EXPECT_EQ(told.lines, (std::vector<std::string>{
                            "1 opened",
                            "1 initial accepted timed",
                            "1 re-registration denied timed",
                            "2 opened",
                            "2 handoff accepted timed",
                            "1 update accepted timed",
                            "1 de-registration accepted timed",
                            "1 re-registration unanswered",
                            "1 ended",
                            "2 open at the end",
                        }));
}

TEST(SessionTrackerTest, AReplyWithoutSessionSpecificExtensionIsMatchedByEndpointsAndIdentification) {
  A11Frames f;
  Tracked run;
  SessionFrame reply = f.Reply(10 * kMillis, 1, 0, 1800);
  reply.hasPsi = false;
  reply.hasImsi = false;
  const std::vector<FrameRole> roles = run.Feed({f.Request(0, 1, 1800), reply});
  EXPECT_EQ(roles[1], FrameRole::Reply);
}

TEST(SessionTrackerTest, MobileIpBindingsAreKeyedByNaiWhenTheHomeAddressIsZero) {
  Tracked run;
  const IpAddress mobile = V4(192, 0, 2, 100);
  const IpAddress agent = V4(198, 51, 100, 50);
  const auto frame = [&](std::uint64_t number, std::int64_t at, MessageKind kind, std::uint32_t home) {
    SessionFrame made;
    made.frameNumber = number;
    made.micros = kStart + at;
    made.source = kind == MessageKind::Request ? mobile : agent;
    made.destination = kind == MessageKind::Request ? agent : mobile;
    made.protocol = Protocol::MobileIp;
    made.kind = kind;
    made.hasIdentification = true;
    made.identification = 42;
    made.hasHomeAgent = true;
    made.homeAgent = Bits(agent);
    made.hasHomeAddress = true;
    made.homeAddress = home;
    made.hasLifetime = kind == MessageKind::Request;
    made.lifetime = 600;
    made.hasCode = kind == MessageKind::Reply;
    made.hasNai = true;
    made.naiHash = 1234;
    made.naiLength = 3;
    made.nai = {'m', 'n', '1'};
    return made;
  };
  const std::vector<FrameRole> roles = run.Feed(
      {frame(1, 0, MessageKind::Request, 0), frame(2, 5 * kMillis, MessageKind::Reply, Bits(V4(10, 0, 0, 9)))});
  EXPECT_EQ(roles, (std::vector{FrameRole::Request, FrameRole::Reply}));
  run.tracker.Finish();
  EXPECT_EQ(run.ended.sessions.at(0).session.state, SessionState::Active);
  EXPECT_EQ(run.ended.sessions.at(0).session.Nai(), "mn1");
}

TEST(SessionTrackerTest, ActiveTimeSumsTheStartToStopIntervals) {
  A11Frames f;
  Tracked run;
  std::vector<SessionFrame> frames = {f.Request(0, 1, 1800), f.Reply(kMillis, 1, 0, 1800)};
  std::uint64_t id = 2;
  for (const auto& [start, stop] : {std::pair{10, 70}, std::pair{100, 115}}) {
    SessionFrame on = f.Request(start * kSecond, id++, 1800);
    on.airlink[kActiveStart] = 1;
    SessionFrame off = f.Request(stop * kSecond, id++, 1800);
    off.airlink[kActiveStop] = 1;
    frames.insert(frames.end(), {on, f.Reply(start * kSecond + kMillis, on.identification, 0, 1800), off,
                                 f.Reply(stop * kSecond + kMillis, off.identification, 0, 1800)});
  }
  run.Feed(frames);
  run.tracker.Finish();
  const Session& session = run.ended.sessions.at(0).session;
  EXPECT_EQ(session.activeMicros, 75 * kSecond);
  EXPECT_EQ(session.airlink[kActiveStart], 2u);
  EXPECT_EQ(session.airlink[kActiveStop], 2u);
}

// Sessions that end are freed: the tracker holds only what is open, and a
// long session keeps its first and latest transactions only.
TEST(SessionTrackerTest, MemoryFollowsTheOpenSessionsNotTheCapture) {
  A11Frames f;
  Tracked run;
  std::size_t mostOpen = 0;
  for (std::uint32_t psi = 0; psi < 20000; ++psi) {
    const std::int64_t at = psi * 100 * kMillis;
    run.tracker.Feed(f.Request(at, 1, 1800, kPcf, kPdsn, psi));
    run.tracker.Feed(f.Reply(at + kMillis, 1, 0, 1800, kPcf, kPdsn, psi));
    run.tracker.Feed(f.Request(at + 2 * kMillis, 2, 0, kPcf, kPdsn, psi));
    run.tracker.Feed(f.Reply(at + 3 * kMillis, 2, 0, 0, kPcf, kPdsn, psi));
    mostOpen = std::max(mostOpen, run.tracker.OpenSessions());
  }
  EXPECT_LE(mostOpen, 60u);  // released sessions wait the reply timeout (5 s) for copies
  EXPECT_EQ(run.ended.sessions.size() + run.tracker.OpenSessions(), 20000u);

  for (std::uint64_t id = 10; id < 1000; ++id) {
    run.tracker.Feed(f.Request(3000 * kSecond + static_cast<std::int64_t>(id) * kSecond, id, 1800, kOtherPcf));
    run.tracker.Feed(f.Reply(3000 * kSecond + static_cast<std::int64_t>(id) * kSecond + kMillis, id, 0, 1800, kOtherPcf));
  }
  run.tracker.Finish();
  const Session& long_ = run.ended.sessions.back().session;
  EXPECT_EQ(long_.requests, 990u);
  EXPECT_EQ(long_.transactions.size(), kTransactionsKept);
  EXPECT_EQ(long_.TransactionsOmitted(), 990u - kTransactionsKept);
  EXPECT_EQ(long_.transactions.front().identification, 10u);
  EXPECT_EQ(long_.transactions.back().identification, 999u);
}

// The transactions left out of a long session are counted with where they
// stood and what they spanned, their retransmissions in the summary.
TEST(SessionTrackerTest, ALongSessionNamesTheTransactionsItLeftOut) {
  A11Frames f;
  Tracked run;
  constexpr std::int64_t kMinute = 60 * kSecond;
  // A Request and its Reply a minute, two frames each; the tenth Request is
  // sent again once (frames 19 and 20, answered by 21).
  for (std::uint64_t id = 1; id <= 40; ++id) {
    const std::int64_t at = static_cast<std::int64_t>(id) * kMinute;
    run.Feed({f.Request(at, id, 1800)});
    if (id == 10) run.Feed({f.Request(at + kSecond, id, 1800)});
    run.Feed({f.Reply(at + 5 * kMillis + (id == 10 ? kSecond : 0), id, 0, 1800)});
  }
  run.tracker.Finish();
  const Session& session = run.ended.sessions.at(0).session;
  ASSERT_EQ(session.transactions.size(), kTransactionsKept);
  ASSERT_NE(session.omitted.Get(), nullptr);
  const OmittedTransactions& omitted = *session.omitted.Get();
  EXPECT_EQ(omitted.count, 8u);
  // Left out: the 9th to the 16th, frames 17 to 33.
  EXPECT_EQ(omitted.firstFrame, 17u);
  EXPECT_EQ(omitted.firstMicros, kStart + 9 * kMinute);
  EXPECT_EQ(omitted.lastFrame, 33u);
  EXPECT_EQ(omitted.lastMicros, kStart + 16 * kMinute + 5 * kMillis);
  EXPECT_EQ(session.transactions[kFirstTransactionsKept - 1].identification, 8u);
  EXPECT_EQ(session.transactions[kFirstTransactionsKept].identification, 17u);
  EXPECT_EQ(run.tracker.Summary().retransmittedRequests, 1u);
}

}  // namespace
}  // namespace qvsessions
