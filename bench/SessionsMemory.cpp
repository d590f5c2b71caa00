// Memory of the session tracker: peak resident memory after feeding it N
// sessions one after another (each set up, then released) or N sessions
// open at once, with every session written out as JSON Lines to /dev/null.
//
//   qv_sessions_memory sequential N
//   qv_sessions_memory concurrent N
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionText.h"
#include "analyzer/sessions/SessionTracker.h"

namespace {

constexpr std::int64_t kStart = 1700000000LL * 1000000;
constexpr std::int64_t kMillis = 1000;

double PeakMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

qvsessions::IpAddress Address(std::uint32_t bits) {
  qvsessions::IpAddress address;
  for (std::size_t index = 0; index < 4; ++index) address.bytes[index] = static_cast<std::uint8_t>(bits >> (24 - 8 * index));
  return address;
}

// A11 messages of session `index` between one of 64 PCFs and one of 8 PDSNs.
qvsessions::SessionFrame Message(std::uint64_t number, std::uint64_t index, std::int64_t at,
                                 qvsessions::MessageKind kind, std::uint64_t identification, std::uint16_t lifetime) {
  qvsessions::SessionFrame frame;
  const qvsessions::IpAddress pcf = Address(0x0A010000u + static_cast<std::uint32_t>(index % 64));
  const qvsessions::IpAddress pdsn = Address(0x0A020000u + static_cast<std::uint32_t>(index % 8));
  const bool fromPcf = kind == qvsessions::MessageKind::Request;
  frame.frameNumber = number;
  frame.micros = kStart + at;
  frame.source = fromPcf ? pcf : pdsn;
  frame.destination = fromPcf ? pdsn : pcf;
  frame.protocol = qvsessions::Protocol::A11;
  frame.kind = kind;
  frame.hasPsi = frame.hasImsi = frame.hasIdentification = frame.hasLifetime = true;
  frame.psi = static_cast<std::uint32_t>(index);
  frame.imsi = 1010000000000 + index;
  frame.identification = identification;
  frame.lifetime = lifetime;
  frame.hasCode = kind == qvsessions::MessageKind::Reply;
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qv_sessions_memory sequential|concurrent N\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::uint64_t sessions = std::strtoull(argv[2], nullptr, 10);
  const double baseline = PeakMib();
  const auto started = std::chrono::steady_clock::now();

  qvsessions::SessionTracker tracker;
  qvsessions::LinesSink json("--sessions-json", "/dev/null", qvsessions::AppendSessionJson);
  tracker.AddSink(json);
  std::uint64_t number = 0;
  std::size_t mostOpen = 0;
  using qvsessions::MessageKind;
  for (std::uint64_t index = 0; index < sessions; ++index) {
    if (mode == "sequential") {
      const std::int64_t at = static_cast<std::int64_t>(index) * 10 * kMillis;
      tracker.Feed(Message(++number, index, at, MessageKind::Request, 1, 1800));
      tracker.Feed(Message(++number, index, at + 3 * kMillis, MessageKind::Reply, 1, 1800));
      tracker.Feed(Message(++number, index, at + 5 * kMillis, MessageKind::Request, 2, 0));
      tracker.Feed(Message(++number, index, at + 8 * kMillis, MessageKind::Reply, 2, 0));
    } else {
      const auto at = static_cast<std::int64_t>(index / 10);  // ten set up every microsecond
      tracker.Feed(Message(++number, index, at, MessageKind::Request, 1, 3600));
      tracker.Feed(Message(++number, index, at + 3 * kMillis, MessageKind::Reply, 1, 3600));
    }
    if (index % 4096 == 0) mostOpen = std::max(mostOpen, tracker.OpenSessions());
  }
  mostOpen = std::max(mostOpen, tracker.OpenSessions());
  const double peakOpen = PeakMib();
  tracker.Finish();
  json.Close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s %llu sessions: peak RSS %.1f MiB (%.1f MiB before), most open at once %zu", mode.c_str(),
              static_cast<unsigned long long>(sessions), PeakMib(), baseline, mostOpen);
  if (mode == "concurrent") {
    std::printf(", %.0f bytes per open session", (peakOpen - baseline) * 1024 * 1024 / static_cast<double>(sessions));
  }
  std::printf(", %.2f s\n", seconds);
  return 0;
}
