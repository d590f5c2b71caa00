// The tracker fed on a thread of its own: the same sessions, in the same
// order, as fed on the caller's thread, whatever the ring's size; the
// writing thread held while the ring is full; the tracker thread's errors
// carried to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/sessions/SessionText.h"
#include "analyzer/sessions/TrackerThread.h"
#include "tests/sessions/A11Frames.h"

namespace qvsessions {
namespace {

using namespace std::chrono_literals;

// A subscriber for each PSI.
SessionFrame OfItsSubscriber(SessionFrame frame) {
  frame.imsi = kImsi + frame.psi;
  return frame;
}

// Overlapping sessions, seeded: set up, re-registered, released, some
// Requests retransmitted or never answered, some denied, some left open.
std::vector<SessionFrame> Scenario(unsigned seed, int sessions) {
  std::mt19937 random(seed);
  const auto below = [&random](std::int64_t bound) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(bound)); };
  A11Frames made;
  std::vector<SessionFrame> frames;
  std::int64_t now = 0;
  for (int session = 0; session < sessions; ++session) {
    const auto psi = static_cast<std::uint32_t>(1 + below(64));  // PSIs come back: sessions overlap and reuse keys
    std::uint64_t id = random();
    now += below(400 * kMillis);
    const std::int64_t requests = 1 + below(3);
    for (std::int64_t request = 0; request < requests; ++request, ++id, now += below(3000 * kMillis)) {
      const std::uint16_t lifetime = request + 1 == requests && below(2) != 0 ? 0 : 1800;
      frames.push_back(OfItsSubscriber(made.Request(now, id, lifetime, kPcf, kPdsn, psi)));
      if (below(8) == 0) frames.push_back(OfItsSubscriber(made.Request(now + 900 * kMillis, id, lifetime, kPcf, kPdsn, psi)));
      if (below(10) == 0) continue;  // unanswered
      const std::int64_t answered = now + (2 + below(30)) * kMillis;
      const auto code = static_cast<std::uint8_t>(below(7) == 0 ? 136 : 0);
      frames.push_back(OfItsSubscriber(made.Reply(answered, id, code, lifetime, kPcf, kPdsn, psi)));
    }
  }
  return frames;
}

// Every session as it ends, as its JSON line.
struct Lines final : SessionSink {
  std::string text;
  void SessionEnded(const Session& session, bool open) override { AppendSessionJson(text, session, open); }
};

struct Written {
  std::string sessions;
  std::string summary;
};

Written Direct(const std::vector<SessionFrame>& frames) {
  SessionTracker tracker;
  Lines lines;
  tracker.AddSink(lines);
  for (const SessionFrame& frame : frames) tracker.Feed(frame);
  tracker.Finish();
  return {lines.text, SummaryReport(tracker.Summary())};
}

Written Threaded(const std::vector<SessionFrame>& frames, std::size_t ringBytes) {
  SessionTracker tracker;
  Lines lines;
  tracker.AddSink(lines);
  TrackerThread thread(tracker, ringBytes);
  for (const SessionFrame& frame : frames) thread.Push(frame);
  thread.Finish();
  tracker.Finish();
  return {lines.text, SummaryReport(tracker.Summary())};
}

TEST(TrackerThreadTest, FeedsWhatTheCallersThreadWouldWhateverTheRing) {
  const std::size_t frame = sizeof(SessionFrame);
  for (const unsigned seed : {1u, 2u, 3u}) {
    const std::vector<SessionFrame> frames = Scenario(seed, 3000);
    const Written expected = Direct(frames);
    ASSERT_NE(expected.sessions, "");
    // A frame a batch, a few frames a batch, a ring larger than the frames.
    for (const std::size_t ringBytes : {std::size_t{1}, 3 * frame * TrackerThread::kBatches, frame * frames.size() * 2}) {
      const Written threaded = Threaded(frames, ringBytes);
      EXPECT_EQ(threaded.sessions, expected.sessions) << "seed " << seed << ", ring of " << ringBytes << " bytes";
      EXPECT_EQ(threaded.summary, expected.summary) << "seed " << seed << ", ring of " << ringBytes << " bytes";
    }
  }
}

// Holds the tracker thread in its first session's end until let go.
struct HeldSink final : SessionSink {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  void SessionEnded(const Session&, bool) override {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void Release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(TrackerThreadTest, AFullRingHoldsTheWritingThread) {
  // A session released by its second frame, that ends when the third comes,
  // its linger over; then more frames than the ring holds.
  A11Frames made;
  std::vector<SessionFrame> frames = {OfItsSubscriber(made.Request(0, 1, 0, kPcf, kPdsn, 5)),
                                      OfItsSubscriber(made.Reply(3 * kMillis, 1, 0, 0, kPcf, kPdsn, 5))};
  constexpr std::int64_t kLater = 10 * 1000 * kMillis;
  for (std::uint64_t number = 3; number <= 200; ++number) {
    frames.push_back(OfItsSubscriber(made.Request(kLater + static_cast<std::int64_t>(number), number, 1800, kPcf, kPdsn, 6)));
  }
  SessionTracker tracker;
  HeldSink held;
  tracker.AddSink(held);
  TrackerThread thread(tracker, 1);  // a frame a batch
  std::atomic<std::size_t> handed = 0;
  std::thread writer([&] {
    for (const SessionFrame& frame : frames) {
      thread.Push(frame);
      ++handed;
    }
  });
  held.WaitUntilEntered();
  std::this_thread::sleep_for(200ms);
  // The two frames fed, the one being fed and the 15 batches after it.
  EXPECT_EQ(handed.load(), 2 + TrackerThread::kBatches);
  held.Release();
  writer.join();
  thread.Finish();
  EXPECT_EQ(handed.load(), frames.size());
  EXPECT_EQ(tracker.OpenSessions(), 1u);
}

// Fails on the third session to end.
struct FailingSink final : SessionSink {
  int ended = 0;
  void SessionEnded(const Session&, bool) override {
    if (++ended == 3) throw std::runtime_error("sink failed");
  }
};

TEST(TrackerThreadTest, TheTrackerThreadsErrorReachesTheCallerOnce) {
  const std::vector<SessionFrame> frames = Scenario(4, 3000);
  for (const std::size_t ringBytes : {std::size_t{1}, TrackerThread::kDefaultRingBytes}) {
    SessionTracker tracker;
    FailingSink failing;
    tracker.AddSink(failing);
    TrackerThread thread(tracker, ringBytes);
    std::vector<std::string> errors;
    // The writing thread goes on after the error, as a run stopping does:
    // it is never left waiting for room.
    for (const SessionFrame& frame : frames) {
      try {
        thread.Push(frame);
      } catch (const std::runtime_error& error) {
        errors.push_back(error.what());
      }
    }
    try {
      thread.Finish();
    } catch (const std::runtime_error& error) {
      errors.push_back(error.what());
    }
    EXPECT_EQ(errors, std::vector<std::string>{"sink failed"}) << "ring of " << ringBytes << " bytes";
    EXPECT_EQ(failing.ended, 3) << "no frame fed after the error";
  }
}

TEST(TrackerThreadTest, LeftWithoutFinishItStopsAndJoins) {
  const std::vector<SessionFrame> frames = Scenario(5, 3000);
  SessionTracker tracker;
  Lines lines;
  tracker.AddSink(lines);
  {
    TrackerThread thread(tracker, 1);
    for (const SessionFrame& frame : frames) thread.Push(frame);
  }
  EXPECT_LE(lines.text.size(), Direct(frames).sessions.size());
}

}  // namespace
}  // namespace qvsessions
