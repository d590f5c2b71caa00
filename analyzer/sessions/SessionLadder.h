// --ladder: the message ladder of each session selected, as text at the end
// of the run, as the report draws it: the PCF and PDSN lanes, one arrow a
// message with its time since the session's first frame, retransmissions,
// late and missing answers marked, airlink records on the PCF lane, the
// transactions a long session left out. Every text from the capture is
// escaped and cut to its column, so that no wire byte reaches the terminal
// and no wire text can fake a line or a lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analyzer/sessions/Session.h"
#include "analyzer/sessions/SessionTracker.h"

namespace qvsessions {

// When the ladder is coloured (ANSI SGR): on a terminal (unless NO_COLOR is
// set, or TERM is dumb), always, or never.
enum class LadderColour : std::uint8_t { Auto, Always, Never };

struct LadderOptions {
  static constexpr std::size_t kDefaultLimit = 20;
  static constexpr std::size_t kMostLimit = 10000;

  bool enabled = false;               // --ladder
  std::size_t limit = kDefaultLimit;  // --ladder-limit: the first sessions drawn
  bool ascii = false;                 // --ascii
  LadderColour colour = LadderColour::Auto;  // --color
};

// How one output draws: its width in columns, its glyphs, its colours.
struct LadderStyle {
  static constexpr int kDefaultWidth = 80;
  static constexpr int kNarrowest = 60;
  static constexpr int kWidest = 240;

  int width = kDefaultWidth;
  bool ascii = false;
  bool colour = false;
};

// The style for `out`: as wide as COLUMNS says, else as the terminal `out`
// is (80 when it is none), within kNarrowest and kWidest; coloured as
// `options` say.
LadderStyle LadderStyleFor(std::FILE* out, const LadderOptions& options);

// The ladder of one session: its heading, its lanes and a line a message,
// each line ending in a line feed, none wider than `style.width`.
std::string LadderText(const Session& session, bool open, const LadderStyle& style);

// The first `limit` sessions by number that end, copied as they end, and
// drawn in their order at the end of the run.
class LadderSink final : public SessionSink {
 public:
  explicit LadderSink(std::size_t limit) : limit_(limit) {}
  void SessionEnded(const Session& session, bool open) override;
  // Every ladder kept, then what was left out.
  void Write(std::FILE* out, const LadderStyle& style);

 private:
  struct Kept {
    Session session;
    bool open = false;
  };
  std::size_t limit_;
  // A heap, the highest number on top, which a lower one displaces.
  std::vector<Kept> kept_;
  std::uint64_t leftOut_ = 0;
};

}  // namespace qvsessions
