// The operator scenario sent on the loopback interface at a steady rate by
// Debian's tcpreplay, into a live capture that serves its counters: scraped
// every second while the frames come, no counter ever goes down; at the end
// the counters are those of a file read of the same capture, and neither
// the kernel nor the analyzer dropped a frame. Each test has a network
// namespace of its own, whose lo carries its frames alone.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/support/LiveCapture.h"
#include "tests/e2e/support/MetricsProbe.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kTcpreplay[] = "/usr/bin/tcpreplay";
constexpr char kTcprewrite[] = "/usr/bin/tcprewrite";

// Well below what this kind of machine takes without a drop
// (docs/performance.md), so that a machine busy with the other tests keeps
// up too: 4,900 frames in about five seconds.
constexpr char kSessions[] = "600";
constexpr char kPacketsPerSecond[] = "1000";

// The scenario's hosts (10.0.0.0/8, and the mobile nodes in 100.64.0.0/10)
// moved into 127.0.0.0/8, so that every frame sent is addressed on the
// loopback; the frames still go to Ethernet addresses that are not lo's, so
// the kernel drops them after the capture has seen them.
constexpr char kToLoopback[] = "--pnat=10.0.0.0/8:127.0.0.0/8,100.64.0.0/10:127.64.0.0/10";
// The replayed frames, not the test's own scrapes (TCP).
constexpr char kReplayedFrames[] = "udp and (port 434 or port 699)";

bool IsCounter(const std::string& series) {
  const std::string name = series.substr(0, series.find('{'));
  for (const char* suffix : {"_total", "_bucket", "_count", "_sum"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

// Counts that depend on the time between frames, which a replay at a steady
// rate compresses (at 1,000 frames a second, the 70 s that 200 sessions
// span pass in 1.6 s): the response times' buckets and sum, the run's and
// each peer's; the retransmissions and the frames captured twice (a copy
// of a Request within 100 ms of the first is taken for the same frame
// captured twice, and a PCF's one-second retry comes a few milliseconds
// later here); the sessions' ends by state (their lifetimes, and the reply
// timeout of those never answered, do not run out in the seconds of the
// replay); and the gauge of the sessions open, which follows from those.
// The Requests' outcomes and the late Replies stay: an answer only comes
// sooner, never after the reply timeout.
bool DependsOnTiming(const std::string& series) {
  for (const char* name :
       {"qvo_response_time_seconds_bucket{", "qvo_response_time_seconds_sum{", "qvo_peer_response_time_seconds_bucket{",
        "qvo_peer_response_time_seconds_sum{", "qvo_retransmissions_total{", "qvo_registration_update_retransmissions_total", "qvo_duplicate_frames_total{",
        "qvo_sessions_ended_total{", "qvo_sessions_open{"}) {
    if (series.starts_with(name)) return true;
  }
  return false;
}

SeriesValues WithoutTiming(const SeriesValues& all) {
  SeriesValues kept;
  for (const auto& [series, value] : all) {
    if (!DependsOnTiming(series)) kept.emplace(series, value);
  }
  return kept;
}

// One line for each series that the two do not hold alike.
std::string Differences(const SeriesValues& expected, const SeriesValues& actual) {
  std::string lines;
  const auto text = [](const SeriesValues& values, const std::string& series) {
    const auto found = values.find(series);
    return found == values.end() ? std::string("none") : std::to_string(found->second);
  };
  SeriesValues both = expected;
  both.insert(actual.begin(), actual.end());
  for (const auto& entry : both) {
    const std::string& series = entry.first;
    if (text(expected, series) != text(actual, series)) {
      lines += series + ": " + text(expected, series) + " expected, " + text(actual, series) + "\n";
    }
  }
  return lines;
}

// Compares each scrape's counters with the previous scrape's, and lists
// every series that is lower than before or missing.
class CounterWatch {
 public:
  void See(const SeriesValues& now) {
    for (const auto& [series, value] : last_) {
      if (!IsCounter(series)) continue;
      const auto found = now.find(series);
      if (found == now.end()) {
        faults_ += "scrape " + std::to_string(seen_) + ": " + series + " gone\n";
      } else if (found->second < value) {
        faults_ += "scrape " + std::to_string(seen_) + ": " + series + " " + std::to_string(value) + " -> " +
                   std::to_string(found->second) + "\n";
      }
    }
    last_ = now;
    ++seen_;
  }
  const std::string& Faults() const noexcept { return faults_; }
  const SeriesValues& Last() const noexcept { return last_; }

 private:
  SeriesValues last_;
  std::string faults_;
  int seen_ = 0;
};

double ValueOf(const SeriesValues& series, const std::string& name) {
  const auto found = series.find(name);
  return found == series.end() ? -1 : found->second;
}

SeriesValues SummaryOfFileRead(const std::string& capture, const std::string& summaryPath) {
  const ProcessResult read = RunProgram(Analyzer(), {"-q", "--summary-json", summaryPath, capture});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  return QvoSeriesOfSummary(ReadFile(summaryPath));
}

// The operator scenario with its addresses on the loopback, written once
// per test process.
std::string LoopbackOperatorCapture() {
  const std::string capture = ScratchDirectory() + "/operator-loopback.pcap";
  if (std::filesystem::exists(capture)) return capture;
  const ProcessResult rewritten =
      RunProgram(kTcprewrite, {kToLoopback, "--fixcsum", "-i", OperatorCapture("7", kSessions), "-o", capture});
  EXPECT_EQ(rewritten.exitStatus, 0) << rewritten.err;
  return capture;
}

TEST(LiveReplayTest, CountersServedLiveGrowOnlyAndEndAsTheFileReadOfTheSameCapture) {
  ASSERT_TRUE(std::filesystem::exists(kTcpreplay)) << "Debian's tcpreplay package";
  std::string skipReason;
  if (!UseLoopbackOfItsOwn(skipReason)) GTEST_SKIP() << skipReason;
  const std::string folder = ScratchDirectory();
  const std::string capture = LoopbackOperatorCapture();
  // Not one frame to or from an address off the loopback.
  const ProcessResult outside = RunProgram(
      Analyzer(), {"-T", "fields", "-e", "src", "-f", "not (src net 127.0.0.0/8 and dst net 127.0.0.0/8)", capture});
  ASSERT_EQ(outside.exitStatus, 0) << outside.err;
  ASSERT_EQ(outside.out, "");

  const SeriesValues fromFile = SummaryOfFileRead(capture, folder + "/file-read.json");
  const double frames = ValueOf(fromFile, "qvo_frames_read_total");
  ASSERT_GT(frames, 4000);

  const std::string summaryPath = folder + "/live.json";
  const std::string recorded = folder + "/live.pcapng";
  const auto analyzer = StartLoopbackCapture(
      {"-q", "--metrics", "127.0.0.1:0", "--summary-json", summaryPath, "-w", recorded}, kReplayedFrames, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const std::uint16_t port = PortOfUrl(analyzer->ErrorSoFar());
  ASSERT_NE(port, 0) << analyzer->ErrorSoFar();
  CounterWatch watch;
  watch.See(QvoSeriesOfExposition(HttpGet(port, "/metrics").body));

  // A scrape a second while tcpreplay sends, then four a second until the
  // last frame is counted (the kernel hands the frames over within 100 ms).
  BackgroundProcess replay(kTcpreplay, {"--intf1=lo", std::string("--pps=") + kPacketsPerSecond, capture});
  int scrapesWhileComing = 0;
  bool replayEnded = false;
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (replayEnded) {
      analyzer->WaitForExit(250ms);
    } else {
      replayEnded = replay.WaitForExit(1s);
    }
    watch.See(QvoSeriesOfExposition(HttpGet(port, "/metrics").body));
    const double read = ValueOf(watch.Last(), "qvo_frames_read_total");
    if (read > 0 && read < frames) ++scrapesWhileComing;
    if (replayEnded && read >= frames) break;
  }
  const ProcessResult sent = replay.Finish(10s);
  ASSERT_TRUE(replayEnded) << sent.out << sent.err;
  ASSERT_EQ(sent.exitStatus, 0) << sent.err;
  // Every frame handed to the interface, none refused or retried.
  const std::regex sentAll("Successful packets: +" + std::to_string(static_cast<long>(frames)) +
                           "\n\\s*Failed packets: +0\n\\s*Truncated packets: +0\n"
                           "\\s*Retried packets \\(ENOBUFS\\): +0\n\\s*Retried packets \\(EAGAIN\\): +0\n");
  EXPECT_TRUE(std::regex_search(sent.out, sentAll)) << sent.out;
  EXPECT_GE(scrapesWhileComing, 2);
  EXPECT_EQ(ValueOf(watch.Last(), "qvo_frames_read_total"), frames);

  analyzer->Signal(SIGINT);
  const ProcessResult ended = analyzer->Finish(10s);
  ASSERT_EQ(ended.exitStatus, 0) << ended.err;
  const SeriesValues live = QvoSeriesOfSummary(ReadFile(summaryPath));
  ASSERT_FALSE(live.empty()) << ReadFile(summaryPath);
  // The summary written at the interrupt carries on from the last scrape.
  watch.See(live);
  EXPECT_EQ(watch.Faults(), "");

  int dropCounts = 0;
  for (const auto& [series, value] : live) {
    if (!series.starts_with("qvo_capture_drops_total{")) continue;
    ++dropCounts;
    EXPECT_EQ(value, 0) << series;
  }
  EXPECT_EQ(dropCounts, 2);  // the kernel's and the interface's
  EXPECT_EQ(Differences(WithoutTiming(fromFile), WithoutTiming(live)), "");
  // The counts that depend on timing are those of the frames as captured,
  // with the times the kernel gave them.
  EXPECT_EQ(Differences(SummaryOfFileRead(recorded, folder + "/recorded-read.json"), live), "");
}

// Frames that come while the analyzer is not reading (descheduled, or busy
// with a scrape or a slow write) wait in the kernel's buffer: a burst of
// 2,000 sent while it is stopped is read whole once it goes on.
TEST(LiveReplayTest, ABurstSentWhileTheAnalyzerIsStoppedWaitsInTheKernelsBuffer) {
  ASSERT_TRUE(std::filesystem::exists(kTcpreplay)) << "Debian's tcpreplay package";
  const std::string capture = LoopbackOperatorCapture();
  std::string skipReason;
  if (!UseLoopbackOfItsOwn(skipReason)) GTEST_SKIP() << skipReason;
  struct Case {
    int frames;
    std::vector<std::string> options;
  };
  // The default buffer holds about 4,500 of these frames; 10,000 need -B.
  const Case cases[] = {{2000, {}}, {10000, {"-B", "16"}}};
  for (const Case& test : cases) {
    const std::string summaryPath = ScratchDirectory() + "/burst-" + std::to_string(test.frames) + ".json";
    std::vector<std::string> arguments = {"-q", "--metrics", "127.0.0.1:0", "--summary-json", summaryPath};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const auto analyzer = StartLoopbackCapture(arguments, kReplayedFrames, skipReason);
    if (!analyzer) GTEST_SKIP() << skipReason;
    const std::uint16_t port = PortOfUrl(analyzer->ErrorSoFar());
    ASSERT_NE(port, 0) << analyzer->ErrorSoFar();

    analyzer->Signal(SIGSTOP);
    const ProcessResult sent = RunProgram(
        kTcpreplay, {"--intf1=lo", "--loop=0", "--limit=" + std::to_string(test.frames), "--pps=20000", capture});
    analyzer->Signal(SIGCONT);
    ASSERT_EQ(sent.exitStatus, 0) << sent.err;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ValueOf(QvoSeriesOfExposition(HttpGet(port, "/metrics").body), "qvo_frames_read_total") < test.frames &&
           std::chrono::steady_clock::now() < deadline) {
      analyzer->WaitForExit(100ms);
    }
    analyzer->Signal(SIGINT);
    const ProcessResult ended = analyzer->Finish(10s);
    ASSERT_EQ(ended.exitStatus, 0) << ended.err;
    const SeriesValues live = QvoSeriesOfSummary(ReadFile(summaryPath));
    EXPECT_EQ(ValueOf(live, "qvo_frames_read_total"), test.frames);
    EXPECT_EQ(ValueOf(live, "qvo_capture_drops_total{where=kernel}"), 0) << test.frames;
  }
}

// Ctrl-C just after a burst: the frames the kernel holds in the block it
// was filling are read before the run ends, none lost.
TEST(LiveReplayTest, FramesSentJustBeforeTheInterruptAreRead) {
  ASSERT_TRUE(std::filesystem::exists(kTcpreplay)) << "Debian's tcpreplay package";
  const std::string capture = LoopbackOperatorCapture();
  const std::string summaryPath = ScratchDirectory() + "/interrupted.json";
  std::string skipReason;
  if (!UseLoopbackOfItsOwn(skipReason)) GTEST_SKIP() << skipReason;
  const auto analyzer =
      StartLoopbackCapture({"-q", "--summary-json", summaryPath}, kReplayedFrames, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const ProcessResult sent = RunProgram(kTcpreplay, {"--intf1=lo", "--limit=50", "--pps=20000", capture});
  ASSERT_EQ(sent.exitStatus, 0) << sent.err;
  analyzer->Signal(SIGINT);
  const ProcessResult ended = analyzer->Finish(10s);
  ASSERT_EQ(ended.exitStatus, 0) << ended.err;
  EXPECT_EQ(ValueOf(QvoSeriesOfSummary(ReadFile(summaryPath)), "qvo_frames_read_total"), 50);
}

}  // namespace
}  // namespace e2e
