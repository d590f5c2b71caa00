// Live traffic on the loopback interface: datagrams sent to 127.0.0.1 on
// the plug-in's ports are captured and decoded as they pass.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <regex>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/parse/FrameParser.h"
#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/LiveCapture.h"
#include "tests/e2e/support/MetricsProbe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The payloads of the link-raw capture: an A11 and a Mobile IP request.
std::vector<std::vector<std::uint8_t>> RequestPayloads() {
  qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(GeneratedCapture("link-raw"));
  std::vector<std::vector<std::uint8_t>> payloads;
  qvanalyze::CapturedFrame frame;
  while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) {
    const qvanalyze::ParsedFrame parsed = qvanalyze::ParseFrame(source.DataLinkType(), frame.bytes);
    payloads.emplace_back(parsed.datagram.payload.begin(), parsed.datagram.payload.end());
  }
  return payloads;
}

class LoopbackSender {
 public:
  LoopbackSender() : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~LoopbackSender() { close(socket_); }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  void Send(std::uint16_t port, const std::vector<std::uint8_t>& payload) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(socket_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }

 private:
  int socket_;
};

// Starts a live capture of the plug-in's ports on lo; nullptr (with the
// test skipped) when this process may not capture.
std::unique_ptr<BackgroundProcess> StartCapture(const std::vector<std::string>& arguments, std::string& skipReason) {
  return StartLoopbackCapture(arguments, "udp and host 127.0.0.1 and (port 434 or port 699)", skipReason);
}

// Sends the A11 and the Mobile IP request on loopback, round after round,
// until the analyzer exits or five seconds have passed.
void SendBothUntilExit(BackgroundProcess& analyzer, const std::vector<std::vector<std::uint8_t>>& payloads) {
  const LoopbackSender sender;
  for (int round = 0; round < 50 && !analyzer.WaitForExit(100ms); ++round) {
    sender.Send(699, payloads[0]);
    sender.Send(434, payloads[1]);
  }
}

TEST(LiveCaptureTest, DecodesDatagramsSentToTheBoundPortsOnLoopback) {
  const auto payloads = RequestPayloads();
  ASSERT_EQ(payloads.size(), 2u);

  // Four frames, so that both ports are among them even if the interface
  // shows each datagram twice.
  std::string skipReason;
  const auto analyzer = StartCapture({"--plugin", RealPlugin(), "--json", "-c", "4"}, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  SendBothUntilExit(*analyzer, payloads);
  const ProcessResult result = analyzer->Finish(10s);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  int lines = 0;
  bool sawA11 = false;
  bool sawMobileIp = false;
  for (std::size_t start = 0, end = 0; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.out.substr(start, end - start);
    ++lines;
    EXPECT_NE(line.find("\"src\": \"127.0.0.1\""), std::string::npos) << line;
    sawA11 |= line.find("\"dport\": 699") != std::string::npos &&
              line.find("*** 3GPP2 R-P Signaling Frame ***\\nRegistration Request\\n") != std::string::npos;
    sawMobileIp |= line.find("\"dport\": 434") != std::string::npos &&
                   line.find("*** Mobile IP Frame ***\\nRegistration Request\\n") != std::string::npos;
  }
  EXPECT_EQ(lines, 4) << result.out;
  EXPECT_TRUE(sawA11) << result.out;
  EXPECT_TRUE(sawMobileIp) << result.out;
}

// The display filter runs on live frames as on a file's: only the Mobile IP
// requests are shown, and -c counts them.
TEST(LiveCaptureTest, TheDisplayFilterSelectsLiveFrames) {
  const auto payloads = RequestPayloads();
  ASSERT_EQ(payloads.size(), 2u);
  std::string skipReason;
  const auto analyzer = StartCapture(
      {"--plugin", RealPlugin(), "-Y", "proto == mip && type == 1", "-T", "fields", "-e", "dport", "-e", "type",
       "-c", "3"},
      skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  SendBothUntilExit(*analyzer, payloads);
  const ProcessResult result = analyzer->Finish(10s);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "434\t1\n434\t1\n434\t1\n");
}

// Interrupting a live capture is its normal end: what was decoded stays
// decoded, and the statistics follow.
TEST(LiveCaptureTest, InterruptEndsTheCaptureWithItsStatistics) {
  std::string skipReason;
  const auto analyzer = StartCapture({"--plugin", EchoPlugin(), "--no-text", "--stats"}, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const LoopbackSender sender;
  for (int round = 0; round < 50 && !analyzer->WaitForOutput("127.0.0.1:434  3 bytes\n", 100ms); ++round) {
    sender.Send(434, {1, 2, 3});
  }
  analyzer->Signal(SIGINT);
  const ProcessResult result = analyzer->Finish(10s);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("127.0.0.1:434  3 bytes\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nStatistics\n"), std::string::npos) << result.out;
}

// Ctrl-C on a live capture prints the session table, and the sessions
// still open reach the JSON Lines file marked open.
TEST(LiveCaptureTest, InterruptPrintsTheSessionsAndWritesTheOpenOnes) {
  const auto payloads = RequestPayloads();
  ASSERT_EQ(payloads.size(), 2u);
  const std::string json = ScratchDirectory() + "/live-sessions.jsonl";
  std::string skipReason;
  const auto analyzer =
      StartCapture({"--plugin", RealPlugin(), "--no-text", "--sessions", "--sessions-json", json}, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const LoopbackSender sender;
  for (int round = 0; round < 50 && !analyzer->WaitForOutput("127.0.0.1:699", 100ms); ++round) {
    sender.Send(699, payloads[0]);
  }
  analyzer->Signal(SIGINT);
  const ProcessResult result = analyzer->Finish(10s);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("\nSessions (Mobile IP"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("setting up (open)"), std::string::npos) << result.out;
  EXPECT_NE(ReadFile(json).find("\"open\": true"), std::string::npos);
}

// The counters of a live capture are served as its frames come, the
// drops among them; Ctrl-C ends it with the summary of what was counted.
TEST(LiveCaptureTest, TheCountersAreServedAsFramesComeAndSummedUpAtInterrupt) {
  const auto payloads = RequestPayloads();
  ASSERT_EQ(payloads.size(), 2u);
  const std::string summaryPath = ScratchDirectory() + "/live-summary.json";
  std::string skipReason;
  const auto analyzer = StartCapture(
      {"--plugin", RealPlugin(), "--no-text", "--metrics", "127.0.0.1:0", "--summary-json", summaryPath}, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const std::uint16_t port = PortOfUrl(analyzer->ErrorSoFar());
  ASSERT_NE(port, 0) << analyzer->ErrorSoFar();
  const std::string requests = "qvo_frames_total{protocol=a11,type=Registration Request}";
  const LoopbackSender sender;
  SeriesValues served;
  for (int round = 0; round < 50 && !served.contains(requests); ++round) {
    sender.Send(699, payloads[0]);
    analyzer->WaitForOutput("\n", 100ms);
    served = QvoSeriesOfExposition(HttpGet(port, "/metrics").body);
  }
  ASSERT_TRUE(served.contains(requests)) << HttpGet(port, "/metrics").body;
  EXPECT_GE(served.at("qvo_frames_read_total"), served.at(requests));
  EXPECT_TRUE(served.contains("qvo_capture_drops_total{where=kernel}"));
  EXPECT_TRUE(served.contains("qvo_capture_drops_total{where=interface}"));
  analyzer->Signal(SIGINT);
  const ProcessResult result = analyzer->Finish(10s);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const SeriesValues summed = QvoSeriesOfSummary(ReadFile(summaryPath));
  ASSERT_TRUE(summed.contains(requests));
  EXPECT_GE(summed.at(requests), served.at(requests));
}

// -w - on a live capture hands each frame to the pipe as it comes, a
// capture file that reads back as the frames sent.
TEST(LiveCaptureTest, WritesEachLiveFrameAsItComes) {
  const auto payloads = RequestPayloads();
  ASSERT_EQ(payloads.size(), 2u);
  std::string skipReason;
  const auto analyzer = StartCapture({"--plugin", RealPlugin(), "-w", "-"}, skipReason);
  if (!analyzer) GTEST_SKIP() << skipReason;
  const LoopbackSender sender;
  const std::string request(payloads[0].begin(), payloads[0].end());
  bool written = false;
  for (int round = 0; round < 50 && !(written = analyzer->WaitForOutput(request, 100ms)); ++round) {
    sender.Send(699, payloads[0]);
  }
  EXPECT_TRUE(written) << "no frame written while the capture runs";
  analyzer->Signal(SIGINT);
  const ProcessResult result = analyzer->Finish(10s);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string path = ScratchDirectory() + "/live.pcapng";
  WriteFile(path, result.out);
  const ProcessResult decoded = AnalyzeWith(RealPlugin(), {"-T", "fields", "-e", "src", "-e", "dport", "-e", "type", path});
  ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
  // Requests from the other tests capturing on lo at the same time may
  // come among them.
  EXPECT_TRUE(std::regex_match(decoded.out, std::regex("(127\\.0\\.0\\.1\t(699|434)\t1\n)+"))) << decoded.out;
  EXPECT_NE(decoded.out.find("127.0.0.1\t699\t1\n"), std::string::npos) << decoded.out;
}

}  // namespace
}  // namespace e2e
