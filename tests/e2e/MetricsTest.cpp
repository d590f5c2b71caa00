// The monitoring counters as a user and Prometheus see them: what GET
// /metrics serves after the last frame, what --summary-json writes and
// --stats shows, all the same counts, for every -j; promtool's check of the
// exposition; the run's end by a signal; the options refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/MetricsProbe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The families every exposition holds, with their help and type.
const char* const kFamilies[] = {
    "qvo_frames_read_total",         "qvo_frames_total",          "qvo_frames_without_type_total",
    "qvo_frames_skipped_total",      "qvo_capture_drops_total",   "qvo_registration_denials_total",
    "qvo_peer_requests_total",       "qvo_peer_replies_total",    "qvo_metrics_peers_folded_total",
};

// Runs `capture` with the counters served until the summary is written,
// then scrapes once and ends the lingering with SIGTERM.
struct ServedRun {
  std::string summary;
  HttpResponse scrape;
  ProcessResult result;
};

ServedRun ServeToTheEnd(const std::string& capture, std::vector<std::string> arguments = {}) {
  static int runs = 0;
  const std::string summaryPath = ScratchDirectory() + "/served-" + std::to_string(++runs) + ".json";
  arguments.insert(arguments.end(), {"--metrics-linger", "60", "--summary-json", summaryPath, capture});
  Probe probe(arguments);
  ServedRun run;
  EXPECT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  run.summary = WaitForSummary(summaryPath, 30s);
  run.scrape = probe.Scrape();
  probe.Process().Signal(SIGTERM);
  run.result = probe.Process().Finish(10s);
  return run;
}

// promtool's verdict on an exposition: empty when it passes.
std::string PromtoolComplaints(const std::string& exposition) {
  static int checks = 0;
  const std::string path = ScratchDirectory() + "/exposition-" + std::to_string(++checks) + ".txt";
  WriteFile(path, exposition);
  const ProcessResult checked = RunProgram("/bin/sh", {"-c", "exec promtool check metrics < \"$0\"", path});
  if (checked.exitStatus == 0 && checked.out.empty() && checked.err.empty()) return "";
  return "exit " + std::to_string(checked.exitStatus) + ": " + checked.out + checked.err;
}

TEST(MetricsTest, TheSummaryHoldsWhatIsServedAfterTheLastFrame) {
  const ServedRun run = ServeToTheEnd(OperatorCapture(), {"-j", "4", "--no-text"});
  ASSERT_EQ(run.scrape.status, 200) << run.scrape.head;
  EXPECT_NE(run.scrape.head.find("Content-Type: text/plain"), std::string::npos) << run.scrape.head;
  const SeriesValues served = QvoSeriesOfExposition(run.scrape.body);
  EXPECT_EQ(QvoSeriesOfSummary(run.summary), served);
  EXPECT_EQ(served.at("qvo_frames_read_total"), 1620);
  EXPECT_EQ(served.at("qvo_frames_total{protocol=a11,type=Registration Request}"), 631);
  EXPECT_EQ(served.at("qvo_registration_denials_total{protocol=a11,code=136,description=Registration Denied - unknown "
                      "PDSN address}"),
            9);
  EXPECT_EQ(served.at("qvo_peer_requests_total{protocol=mip,agent=10.3.0.1}"), 81);
  EXPECT_EQ(served.at("qvo_metrics_peers_folded_total"), 0);
  for (const char* family : kFamilies) {
    EXPECT_NE(run.scrape.body.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
    EXPECT_NE(run.scrape.body.find(std::string("# TYPE ") + family + " counter\n"), std::string::npos) << family;
  }
  EXPECT_EQ(PromtoolComplaints(run.scrape.body), "");
  // The reading had ended: the signal only ends the lingering.
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "qvo-analyze: serving the counters on http://127.0.0.1:" +
                                std::to_string(PortOfUrl(run.result.err)) + "/metrics\n");
}

TEST(MetricsTest, EveryJobCountCountsTheSame) {
  const std::string captures[] = {OperatorCapture(), GeneratedCapture("sessions")};
  for (const std::string& capture : captures) {
    std::string first;
    for (const char* jobs : {"1", "3", "8"}) {
      const std::string path = ScratchDirectory() + "/jobs-" + jobs + ".json";
      const ProcessResult run = RunProgram(Analyzer(), {"--no-text", "-j", jobs, "--summary-json", path, capture});
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      const std::string summary = ReadFile(path);
      if (first.empty()) first = summary;
      EXPECT_EQ(summary, first) << capture << " -j " << jobs;
    }
  }
}

TEST(MetricsTest, PromtoolPassesTheExpositionOfEverySampleAndTheOperatorScenario) {
  std::vector<std::string> captures = {OperatorCapture()};
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("samples"))) {
    captures.push_back(entry.path().string());
  }
  ASSERT_GT(captures.size(), 4u);
  for (const std::string& capture : captures) {
    const ServedRun run = ServeToTheEnd(capture);
    ASSERT_EQ(run.scrape.status, 200) << capture;
    EXPECT_EQ(QvoSeriesOfSummary(run.summary), QvoSeriesOfExposition(run.scrape.body)) << capture;
    EXPECT_EQ(PromtoolComplaints(run.scrape.body), "") << capture;
  }
}

// A stop signal in the middle of a file: the run ends as it does, with the
// summary of the frames read until then, its counters those served last.
TEST(MetricsTest, AStopSignalEndsTheRunWithItsSummary) {
  constexpr int kFrames = 500000;
  const std::string capture = ScratchDirectory() + "/long-sessions.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--frames", std::to_string(kFrames), "sessions", capture}).exitStatus, 0);
  const std::string summaryPath = ScratchDirectory() + "/stopped.json";
  Probe probe({"--metrics-linger", "60", "--summary-json", summaryPath, capture});
  ASSERT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  const auto reading = [](const SeriesValues& series) {
    return series.contains("qvo_frames_read_total") && series.at("qvo_frames_read_total") > 0;
  };
  ASSERT_TRUE(reading(probe.ScrapeUntil(reading, 20s)));
  probe.Process().Signal(SIGTERM);
  const ProcessResult result = probe.Process().Finish(20s);
  ASSERT_EQ(result.exitStatus, 143) << "the run ended before the signal: " << result.err;
  const std::string summary = ReadFile(summaryPath);
  const SeriesValues counted = QvoSeriesOfSummary(summary);
  const double read = counted.at("qvo_frames_read_total");
  EXPECT_GT(read, 0);
  EXPECT_LT(read, kFrames);
  EXPECT_NE(summary.find("{\"statistics\":{\"frames_read\":" + std::to_string(static_cast<long>(read)) + ","),
            std::string::npos)
      << summary.substr(0, 200);
}

TEST(MetricsTest, StatsShowTheCountersWithTheHostsLabels) {
  const std::string capture = OperatorCapture();
  const ProcessResult plain = RunProgram(Analyzer(), {"--no-text", "--stats", capture});
  const ProcessResult counted =
      RunProgram(Analyzer(), {"--no-text", "--stats", "--summary-json", ScratchDirectory() + "/stats.json", capture});
  ASSERT_EQ(counted.exitStatus, 0) << counted.err;
  EXPECT_EQ(plain.out.find("Monitoring counters"), std::string::npos);
  // The statistics as before, then the section of the counters.
  ASSERT_TRUE(counted.out.starts_with(plain.out));
  const std::string section = counted.out.substr(plain.out.size());
  EXPECT_TRUE(section.starts_with("\nMonitoring counters, as --metrics serves them\n        1620  qvo_frames_read_total\n"))
      << section;
  EXPECT_NE(section.find("\nqvo_registration_denials_total (protocol, code, description)\n"
                         "           9  a11  136  Registration Denied - unknown PDSN address\n"),
            std::string::npos)
      << section;
}

TEST(MetricsTest, EndpointsThatCannotBeAreRefused) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string inUse = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string capture = SourcePath("samples/a11-session.pcap");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--metrics-linger", "5", capture}, "qvo-analyze: --metrics-linger needs --metrics\n"},
      {{"--metrics", inUse, capture}, "qvo-analyze: --metrics " + inUse + ": cannot listen: Address already in use\n"},
      {{"--metrics", "192.0.2.1:0", capture},
       "qvo-analyze: --metrics 192.0.2.1:0: cannot listen: Cannot assign requested address\n"},
      {{"--metrics", "[::1]:0", capture},
       "qvo-analyze: --metrics [::1]:0: this build's HTTP server (civetweb) has no IPv6; give an IPv4 address\n"},
      {{"--metrics", "localhost:9464", capture},
       "qvo-analyze: --metrics localhost:9464: not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)\n"},
      {{"--metrics-peers", "1001", capture}, "qvo-analyze: --metrics-peers 1001: not a number of peers from 0 to 1000\n"},
      {{"--metrics", "0", "--metrics-linger", "soon", capture},
       "qvo-analyze: --metrics-linger soon: not a number of seconds\n"},
  };
  for (const Case& test : cases) {
    const ProcessResult run = RunProgram(Analyzer(), test.arguments);
    EXPECT_EQ(run.exitStatus, 2) << test.error;
    EXPECT_EQ(run.err, test.error);
    EXPECT_EQ(run.out, "") << test.error;
  }
  close(taken);
}

}  // namespace
}  // namespace e2e
