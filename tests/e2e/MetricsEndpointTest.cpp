// The endpoint of the counters under hostile clients, on the loopback: only
// GET /metrics is answered; malformed and oversized requests are closed;
// a thousand connections at once and a client that sends a byte a second
// neither stop the capture nor grow the analyzer's memory past the bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/MetricsProbe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// What the endpoint may add to the analyzer's resident memory, whatever the
// clients do: its threads' buffers and stacks, one exposition each.
constexpr long kEndpointMemoryBoundKiB = 4 * 1024;

struct Exchange {
  const char* name;
  std::string request;
  int status;  // 0: no answer, only the connection closed
  const char* headerLine;
};

TEST(MetricsEndpointTest, OnlyGetOfMetricsIsAnsweredAndEveryConnectionClosed) {
  // Asked while the run lingers, the reading over: the signal that ends it
  // then ends a complete run.
  const std::string summaryPath = ScratchDirectory() + "/only-get.json";
  Probe probe({"--metrics-linger", "60", "--summary-json", summaryPath, SourcePath("samples/a11-session.pcap")});
  ASSERT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  ASSERT_NE(WaitForSummary(summaryPath, 30s), "");
  const std::string end = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string bodyless = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  const Exchange exchanges[] = {
      {"the counters", "GET /metrics" + end, 200, "Content-Type: text/plain; charset=utf-8"},
      {"with a query", "GET /metrics?x=1" + end, 200, "Content-Type: text/plain; charset=utf-8"},
      {"HTTP/1.0", "GET /metrics HTTP/1.0\r\n\r\n", 200, "Content-Type: text/plain; charset=utf-8"},
      {"the root", "GET /" + end, 404, ""},
      {"below the path", "GET /metrics/x" + end, 404, ""},
      {"a longer path", "GET /metricsx" + end, 404, ""},
      {"another path, another method", "POST /admin" + bodyless, 404, ""},
      {"POST", "POST /metrics" + bodyless, 405, "Allow: GET"},
      {"PUT", "PUT /metrics" + bodyless, 405, "Allow: GET"},
      {"DELETE", "DELETE /metrics" + end, 405, "Allow: GET"},
      {"HEAD", "HEAD /metrics" + end, 405, "Allow: GET"},
      {"OPTIONS", "OPTIONS /metrics" + end, 405, "Allow: GET"},
      {"PATCH", "PATCH /metrics" + bodyless, 405, "Allow: GET"},
      {"a method no server knows", "BREW /metrics" + end, 400, ""},
      {"no version", "GET /metrics\r\n\r\n", 400, ""},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n", 400, ""},
      {"a header without a colon", "GET /metrics HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400, ""},
      {"a header of 20,000 bytes", "GET /metrics HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", 413, ""},
      {"a request line of 10,000 bytes", "GET /" + std::string(10000, 'm') + end, 413, ""},
      {"a thousand headers", "GET /metrics HTTP/1.1\r\n" + [] {
         std::string headers;
         for (int header = 0; header < 1000; ++header) headers += "X" + std::to_string(header) + ": 1\r\n";
         return headers;
       }() + "\r\n", 413, ""},
  };
  for (const Exchange& exchange : exchanges) {
    const HttpResponse response = HttpExchange(probe.Port(), exchange.request, 10s);
    EXPECT_TRUE(response.closed) << exchange.name;
    if (exchange.status == 413) {
      // Too large: refused with a 4xx, or the connection closed unanswered.
      EXPECT_TRUE(response.status == 0 || (response.status >= 400 && response.status < 500))
          << exchange.name << ": " << response.head;
      continue;
    }
    EXPECT_EQ(response.status, exchange.status) << exchange.name << ": " << response.head;
    EXPECT_NE(response.head.find(exchange.headerLine), std::string::npos) << exchange.name << ": " << response.head;
  }
  probe.Process().Signal(SIGTERM);
  EXPECT_EQ(probe.Process().Finish(10s).exitStatus, 0);
}

// The resident memory of `pid`, in KiB; 0 once it is gone.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Connections made without waiting, then each sends its request once it
// is connected and reads what comes back, or stays silent.
class Crowd {
 public:
  Crowd(std::uint16_t port, int connections) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int index = 0; index < connections; ++index) {
      const int connection = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connection < 0) break;
      connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      // Every other one asks for the counters; the rest never say a word.
      members_.push_back({connection, index % 2 == 0, false, false});
    }
  }
  ~Crowd() {
    for (const Member& member : members_) close(member.connection);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  std::size_t Size() const noexcept { return members_.size(); }
  std::size_t Answered() const noexcept { return answered_; }

  // Sends and reads what is ready within `wait`.
  void Step(std::chrono::milliseconds wait) {
    std::vector<pollfd> ready;
    for (const Member& member : members_) {
      short events = 0;
      if (member.asks && !member.sent) events = POLLOUT;
      if (member.asks && member.sent && !member.done) events = POLLIN;
      ready.push_back({events != 0 ? member.connection : -1, events, 0});
    }
    if (poll(ready.data(), ready.size(), static_cast<int>(wait.count())) <= 0) return;
    for (std::size_t index = 0; index < members_.size(); ++index) {
      Member& member = members_[index];
      if ((ready[index].revents & POLLOUT) != 0) {
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        member.sent = send(member.connection, request.data(), request.size(), MSG_NOSIGNAL) > 0;
        if (!member.sent) member.done = true;
      } else if ((ready[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[65536];
        const ssize_t count = recv(member.connection, buffer, sizeof buffer, 0);
        if (count > 0 && !member.answered && std::string_view(buffer, static_cast<std::size_t>(count)).starts_with("HTTP/1.1 200")) {
          member.answered = true;
          ++answered_;
        }
        if (count <= 0) member.done = true;
      }
    }
  }

 private:
  struct Member {
    int connection;
    bool asks;
    bool sent;
    bool done;
    bool answered = false;
  };
  std::vector<Member> members_;
  std::size_t answered_ = 0;
};

// One byte of a request a second: the endpoint closes the connection once
// the request has taken longer than it allows, long before it is whole.
class SlowClient {
 public:
  explicit SlowClient(std::uint16_t port) : thread_([this, port] { Run(port); }) {}
  ~SlowClient() {
    stop_.store(true);
    thread_.join();
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  // Bytes sent before the server hung up; -1 while it has not.
  int SentWhenClosed() const noexcept { return sentWhenClosed_.load(); }
  int Sent() const noexcept { return sent_.load(); }

 private:
  void Run(std::uint16_t port) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(connection);
      return;
    }
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: one byte a second\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size() && !stop_.load(); ++sent) {
      // Whatever comes back, an error or the end, cuts the request short.
      pollfd hangUp{connection, POLLIN, 0};
      if (poll(&hangUp, 1, 1000) > 0) {
        sentWhenClosed_.store(static_cast<int>(sent));
        break;
      }
      if (send(connection, request.data() + sent, 1, MSG_NOSIGNAL) != 1) {
        sentWhenClosed_.store(static_cast<int>(sent));
        break;
      }
      sent_.store(static_cast<int>(sent + 1));
    }
    close(connection);
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> sentWhenClosed_{-1};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// A probe reading `capture` through a FIFO, fed in pieces over 6 s, up
// and serving with part of it read.
struct FedProbe {
  FedProbe(const std::string& capture, const std::string& name)
      : summaryPath(ScratchDirectory() + "/" + name + ".json") {
    const std::string fifo = ScratchDirectory() + "/" + name + ".fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    // Held open for reading too, the FIFO never fails a write: its writes
    // wait, a while at a time, so that the feeder stops when the test
    // does, however the analyzer ended.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return;
    probe = std::make_unique<Probe>(
        std::vector<std::string>{"--no-text", "--metrics-linger", "60", "--summary-json", summaryPath, fifo});
    feeder = std::thread([this, writer, &capture] {
      constexpr std::size_t kPiece = std::size_t{64} << 10;
      for (std::size_t at = 0; at < capture.size() && !stop.load();) {
        pollfd room{writer, POLLOUT, 0};
        if (poll(&room, 1, 100) <= 0) continue;
        const ssize_t written = write(writer, capture.data() + at, std::min(kPiece, capture.size() - at));
        if (written <= 0) continue;
        at += static_cast<std::size_t>(written);
        std::this_thread::sleep_for(6000ms * static_cast<std::size_t>(written) / capture.size());
      }
      close(writer);
      fed.store(true);
    });
    probe->ScrapeUntil(
        [](const SeriesValues& series) {
          return series.contains("qvo_frames_read_total") && series.at("qvo_frames_read_total") > 0;
        },
        10s);
  }
  ~FedProbe() {
    stop.store(true);
    if (feeder.joinable()) feeder.join();
  }
  std::string summaryPath;
  std::unique_ptr<Probe> probe;
  std::atomic<bool> stop{false};
  std::atomic<bool> fed{false};
  std::thread feeder;
};

TEST(MetricsEndpointTest, AThousandConnectionsAndASlowClientStopNeitherTheCaptureNorTheBound) {
  // The test's own descriptors: a thousand connections and more.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_cur, 1100u);

  // A capture fed through a FIFO while the clients come, slowly enough that
  // its reading lasts as long as they do.
  constexpr int kFrames = 200000;
  const std::string capturePath = ScratchDirectory() + "/crowded-sessions.pcap";
  ASSERT_EQ(
      RunProgram(BinaryPath("qvo-make-capture"), {"--frames", std::to_string(kFrames), "sessions", capturePath}).exitStatus,
      0);
  const std::string capture = ReadFile(capturePath);
  // The same reading without clients first: what the run itself grows by
  // meanwhile (its sessions' tracking among it) is not the endpoint's.
  long runGrowth = 0;
  {
    FedProbe alone(capture, "alone");
    ASSERT_NE(alone.probe->Port(), 0) << alone.probe->Process().ErrorSoFar();
    const long start = ResidentKiB(alone.probe->Process().Pid());
    long most = start;
    const auto end = std::chrono::steady_clock::now() + 7s;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      most = std::max(most, ResidentKiB(alone.probe->Process().Pid()));
    }
    runGrowth = most - start;
    alone.probe->Process().Signal(SIGTERM);
    EXPECT_EQ(alone.probe->Process().Finish(10s).exitStatus, 0);
  }
  FedProbe fedProbe(capture, "crowded");
  Probe& probe = *fedProbe.probe;
  const std::string summaryPath = fedProbe.summaryPath;
  ASSERT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  const long baseline = ResidentKiB(probe.Process().Pid());
  long peak = baseline;
  {
    // The slow client first, so that a serving thread has taken it up and
    // its time runs from now, not from when the crowd lets it through.
    SlowClient slow(probe.Port());
    for (int wait = 0; wait < 50 && slow.Sent() < 2; ++wait) std::this_thread::sleep_for(100ms);
    Crowd crowd(probe.Port(), 1000);
    EXPECT_EQ(crowd.Size(), 1000u);
    const auto end = std::chrono::steady_clock::now() + 7s;
    while (std::chrono::steady_clock::now() < end) {
      crowd.Step(100ms);
      peak = std::max(peak, ResidentKiB(probe.Process().Pid()));
    }
    EXPECT_GT(crowd.Answered(), 0u);
    EXPECT_GE(slow.SentWhenClosed(), 0) << "the slow client was not hung up on";
    EXPECT_LT(slow.SentWhenClosed(), 10) << "the slow client was let on too long";
  }
  fedProbe.feeder.join();
  EXPECT_TRUE(fedProbe.fed.load());
  EXPECT_LE(peak - baseline - runGrowth, kEndpointMemoryBoundKiB)
      << "from " << baseline << " KiB to " << peak << " KiB, " << runGrowth << " KiB of it without clients";
  // The whole capture was read, and the endpoint answers as before.
  const std::string summary = WaitForSummary(summaryPath, 30s);
  ASSERT_FALSE(summary.empty());
  const SeriesValues after = probe.ScrapeUntil([](const SeriesValues& series) { return !series.empty(); }, 20s);
  EXPECT_EQ(QvoSeriesOfSummary(summary), after);
  EXPECT_EQ(after.at("qvo_frames_read_total"), kFrames);
  probe.Process().Signal(SIGTERM);
  EXPECT_EQ(probe.Process().Finish(10s).exitStatus, 0);
  std::cout << "memory " << baseline << " KiB before the clients, at most " << peak << " KiB with them; "
            << runGrowth << " KiB more without them\n";
}

}  // namespace
}  // namespace e2e
