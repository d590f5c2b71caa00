// Counts over a run: frames read, decoded by protocol and message type,
// reply codes, acknowledge statuses, extension types, and frames skipped by
// reason. Which attributes carry those values, their protocol and their
// labels come from the host library's schema and value-format groups.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/parse/Reassembly.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvanalyze {

// NotDisplayed: decoded, but hidden by the display filter; the report counts
// these among the frames decoded, not the skipped.
enum class SkipReason {
  FilteredOut,
  NotUdp,
  UnboundPort,
  LaterFragment,
  TruncatedHeaders,
  MalformedHeaders,
  NotDisplayed,
  TooDeep,
};
inline constexpr std::size_t kSkipReasons = static_cast<std::size_t>(SkipReason::TooDeep) + 1;

// A reason as one word of lower case and underscores: "not_udp", ...
const char* SkipReasonName(SkipReason reason) noexcept;

// A row of the report (the count right-aligned, then its label) and the
// heading of a table, for whatever prints counts beside it.
void AppendReportRow(std::string& out, const std::string& label, std::uint64_t count);
void AppendReportHeading(std::string& out, const char* heading);

class Statistics {
 public:
  // `countValues`: keep the counts by message type, code, status and
  // extension type, which only the report shows; without them a frame
  // decoded is a few counters, not a pass over its attributes.
  explicit Statistics(bool countValues = true);

  void CountFrameRead() noexcept { ++framesRead_; }
  void CountSkipped(SkipReason reason) noexcept { ++skipped_[static_cast<std::size_t>(reason)]; }
  std::uint64_t Skipped(SkipReason reason) const noexcept { return skipped_[static_cast<std::size_t>(reason)]; }
  // The VLAN tags of the first frame the capture filter refused that had
  // any, for the advice that a filter sees past a tag only after "vlan".
  void NoteFilteredOutTags(unsigned tags) noexcept {
    if (filteredOutTags_ == 0) filteredOutTags_ = tags;
  }
  unsigned FilteredOutTags() const noexcept { return filteredOutTags_; }
  // The report splits the frames decoded into those the display filter
  // hid and those it showed, 0 included, only when one was given.
  void ReportDisplayFilter() noexcept { displayFiltered_ = true; }
  // Frames on which a regular expression of the display filter gave up at
  // PCRE2's limits, for the report; set once at the end.
  void SetFramesAtMatchLimit(std::uint64_t frames) noexcept { framesAtMatchLimit_ = frames; }
  void CountDecoded(const Datagram& datagram, const DecodedPayload& decoded);

  // What the reassembly did, for the report; set once at the end.
  void SetReassembly(const ReassemblyCounters& counters) noexcept { reassembly_ = counters; }

  // Adds every count of `other`, as kept by another thread for its frames.
  void Add(const Statistics& other);

  bool CountsValues() const noexcept { return countValues_; }
  std::uint64_t FramesRead() const noexcept { return framesRead_; }
  std::uint64_t FramesDecoded() const noexcept { return framesDecoded_; }

  // The table printed at the end of a run; only of counts that kept values.
  std::string Report() const;
  // The same counts as one JSON object, every table in it (those of values
  // empty unless they are kept).
  void AppendJson(std::string& out) const;

 private:
  // A count of frames, as the report and the summary name it.
  struct FrameCount {
    const char* label;     // the report's row
    const char* jsonName;  // the summary's member
    std::uint64_t count;
    bool rowWhenZero;      // the report's row even for none; the summary has every member always
  };
  std::vector<FrameCount> FrameCounts() const;

  // Every value an 8-bit field can hold is counted in place; a larger one,
  // which no decoder of these protocols reports, in the map.
  static constexpr std::size_t kCountedInPlace = 256;

  // The counts of one attribute the schema gives a role.
  struct ValueCounts {
    const qvo_shared::SchemaAttribute* attribute;
    std::array<std::uint64_t, kCountedInPlace> inPlace{};
    std::map<std::uint64_t, std::uint64_t> larger;
  };

  void CountValues(std::span<const RecordedAttribute> attributes);
  // The counts of `id`, or nullptr for an attribute without a role.
  ValueCounts* CountsOf(std::int32_t id) noexcept {
    const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) - firstId_);
    if (index >= countsOfId_.size() || countsOfId_[index] < 0) return nullptr;
    return &counts_[static_cast<std::size_t>(countsOfId_[index])];
  }

  bool countValues_;
  std::uint64_t framesRead_ = 0;
  std::uint64_t framesDecoded_ = 0;
  std::uint64_t framesTruncated_ = 0;
  std::uint64_t framesWithLengthMismatch_ = 0;
  std::uint64_t framesRefused_ = 0;
  std::uint64_t framesWithoutType_ = 0;
  std::vector<ValueCounts> counts_;
  // By identifier from firstId_: the index in counts_, or -1.
  std::int64_t firstId_ = 0;
  std::vector<std::int32_t> countsOfId_;
  std::array<std::uint64_t, kSkipReasons> skipped_{};
  unsigned filteredOutTags_ = 0;
  // Decoded frames that came through each kind of tunnel.
  std::array<std::uint64_t, kEncapsulationCount> encapsulations_{};
  ReassemblyCounters reassembly_;
  bool displayFiltered_ = false;
  std::uint64_t framesAtMatchLimit_ = 0;
};

}  // namespace qvanalyze
