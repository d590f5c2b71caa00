// Fuzzes the session tracker: every input is a sequence of frames, 12 bytes
// each, whose fields are drawn from small sets so that they meet on keys,
// Identifications and subscribers, with times that may go backwards. The
// sessions are written to every sink, and the run is checked: each frame is
// in a session or counted unmatched, every session opened ends once, and
// nothing is left open after the end; every session's ladder, at the
// narrowest width in both glyph sets, keeps to its width and its glyphs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyzer/sessions/SessionLadder.h"
#include "analyzer/sessions/SessionReport.h"
#include "analyzer/sessions/SessionRows.h"
#include "analyzer/sessions/SessionSinks.h"
#include "analyzer/sessions/SessionText.h"
#include "analyzer/sessions/SessionTracker.h"

namespace {

using qvsessions::MessageKind;
using qvsessions::Protocol;
using qvsessions::SessionFrame;

constexpr std::size_t kFrameBytes = 12;
constexpr std::uint8_t kCodes[] = {0, 0, 0, 1, 69, 128, 131, 133, 136};
constexpr std::uint16_t kLifetimes[] = {0, 1, 30, 1800, 65535};

qvsessions::IpAddress Host(unsigned index) {
  qvsessions::IpAddress address;
  address.bytes = {10, 0, 0, static_cast<std::uint8_t>(index)};
  return address;
}

SessionFrame FrameOf(const std::uint8_t* bytes, std::uint64_t number, std::int64_t& clock) {
  SessionFrame frame;
  frame.frameNumber = number;
  // A step of -128 to 127 ms, times a power of two up to a minute.
  clock += static_cast<std::int8_t>(bytes[0]) * std::int64_t{1000} << (bytes[1] & 15);
  frame.micros = clock;
  frame.protocol = (bytes[2] & 0x80) != 0 ? Protocol::MobileIp : Protocol::A11;
  frame.kind = static_cast<MessageKind>(bytes[2] % 5);
  frame.messageType = bytes[2];
  const unsigned pcf = bytes[3] & 3;
  const unsigned pdsn = 4 + ((bytes[3] >> 2) & 3);
  const bool fromPcf = frame.kind == MessageKind::Request || frame.kind == MessageKind::Acknowledge;
  frame.source = Host(fromPcf ? pcf : pdsn);
  frame.destination = Host(fromPcf ? pdsn : pcf);
  frame.hasPsi = (bytes[4] & 0x80) == 0;
  frame.psi = bytes[4] & 7;
  frame.hasImsi = (bytes[5] & 0x80) == 0;
  frame.imsi = bytes[5] & 3;
  frame.hasIdentification = true;
  frame.identification = static_cast<std::uint64_t>(bytes[6] & 7) << 32 | static_cast<std::uint64_t>(bytes[6] >> 3);
  frame.hasCode = true;
  frame.code = kCodes[bytes[7] % std::size(kCodes)];
  frame.hasLifetime = (bytes[8] & 0x80) == 0;
  frame.lifetime = kLifetimes[bytes[8] % std::size(kLifetimes)];
  frame.hasHomeAgent = (bytes[9] & 0x80) == 0;
  frame.homeAgent = 0x0A000004u + (bytes[9] & 1);
  frame.hasHomeAddress = true;
  frame.homeAddress = (bytes[9] >> 1) & 3;
  if ((bytes[9] & 0x40) != 0) {
    frame.nai = {'m', 'n', static_cast<char>('0' + (bytes[9] & 3))};
    frame.hasNai = true;
    frame.naiLength = 3;
    frame.naiHash = 1 + (bytes[9] & 3);
  }
  for (std::size_t kind = 0; kind < qvsessions::kAirlinkRecordKinds; ++kind) {
    frame.airlink[kind] = (bytes[10] >> (2 * kind)) & 3;
  }
  if ((bytes[11] & 1) != 0) {
    frame.panid = bytes[11];
    frame.canid = bytes[11] ^ 0x55;
  }
  return frame;
}

struct Counting final : qvsessions::SessionSink {
  std::uint64_t ended = 0;
  std::uint64_t open = 0;
  void SessionEnded(const qvsessions::Session&, bool isOpen) override {
    ++ended;
    if (isOpen) ++open;
  }
};

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Each line of a session's ladder no wider than the narrowest width, of
// printable ASCII and, in Unicode, the three-byte glyphs (U+2000 to U+27FF)
// alone.
struct LadderChecking final : qvsessions::SessionSink {
  void SessionEnded(const qvsessions::Session& session, bool open) override {
    for (const bool ascii : {true, false}) {
      const qvsessions::LadderStyle style{.width = qvsessions::LadderStyle::kNarrowest, .ascii = ascii};
      const std::string text = qvsessions::LadderText(session, open, style);
      int columns = 0;
      for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
          columns = 0;
          continue;
        }
        ++columns;
        Check(columns <= style.width, "a ladder's line within its width");
        if (byte >= 0x20 && byte < 0x7F) continue;
        Check(!ascii && byte == 0xE2 && at + 2 < text.size(), "a ladder writes printable ASCII and its glyphs only");
        const auto second = static_cast<unsigned char>(text[at + 1]);
        const auto third = static_cast<unsigned char>(text[at + 2]);
        Check(second >= 0x80 && second <= 0x9F && third >= 0x80 && third <= 0xBF, "a glyph from U+2000 to U+27FF");
        at += 2;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvsessions::SessionTracker tracker(qvsessions::TrackerSettings{2000000});
  Counting counting;
  LadderChecking ladders;
  qvsessions::TableSpool table(4096);
  qvsessions::LinesSink json("--sessions-json", "/dev/null", qvsessions::AppendSessionJson);
  qvsessions::ReportSpool report("/dev/null", qvsessions::ReportContext{});
  qvsessions::LinesSink rows("--sessions-rows", "/dev/null", qvsessions::AppendSessionRow);
  qvsessions::LinesSink transactionRows("--transactions-rows", "/dev/null", qvsessions::AppendTransactionRows);
  for (qvsessions::SessionSink* sink : {static_cast<qvsessions::SessionSink*>(&counting),
                                        static_cast<qvsessions::SessionSink*>(&table),
                                        static_cast<qvsessions::SessionSink*>(&json),
                                        static_cast<qvsessions::SessionSink*>(&report),
                                        static_cast<qvsessions::SessionSink*>(&ladders),
                                        static_cast<qvsessions::SessionSink*>(&rows),
                                        static_cast<qvsessions::SessionSink*>(&transactionRows)}) {
    tracker.AddSink(*sink);
  }
  std::int64_t clock = 1700000000LL * 1000000;
  std::uint64_t frames = 0;
  for (std::size_t at = 0; at + kFrameBytes <= size; at += kFrameBytes) {
    const qvsessions::FrameVerdict verdict = tracker.Feed(FrameOf(data + at, ++frames, clock));
    Check((verdict.session == nullptr) == (verdict.role == qvsessions::FrameRole::Unmatched),
          "a frame is either in a session or unmatched");
  }
  tracker.Finish();
  const qvsessions::SessionSummary& summary = tracker.Summary();
  std::uint64_t unmatched = 0;
  for (const std::uint64_t count : summary.unmatchedFrames) unmatched += count;
  Check(summary.framesInSessions + unmatched == frames, "every frame counted once");
  Check(counting.ended == summary.sessions, "every session ends once");
  Check(tracker.OpenSessions() == 0, "nothing open after the end");
  std::FILE* sink = std::fopen("/dev/null", "w");
  table.WriteRows(sink);
  std::fclose(sink);
  json.Close();
  rows.Close();
  transactionRows.Close();
  report.Write(summary);
  return 0;
}
