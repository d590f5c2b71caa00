// The display filter (-Y): an expression over the fields of the catalogue,
// compiled once into a small program of tests on attribute identifiers and
// jumps, then run on every decoded frame.
//
//   imsi == 001019876543210 && code != 0
//   home in {192.0.2.0/24 198.51.100.7} or nai matches "^mn[0-9]+@"
//
// A field that occurs several times in a frame satisfies a test when any
// occurrence does; `!=` holds when the field occurs and no occurrence
// equals the value; a bare field tests that it occurs (a bare boolean, that
// it is true).
#pragma once

#include <atomic>
#include <cstdint>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/pipeline/FrameObserver.h"
#include "analyzer/fields/FieldCatalogue.h"

namespace qvanalyze {

// Where an expression went wrong, and what was expected there.
class FilterError : public AnalyzerError {
 public:
  FilterError(std::size_t offset, std::size_t length, const std::string& expected)
      : AnalyzerError("-Y: " + expected), offset_(offset), length_(length), expected_(expected) {}
  std::size_t Offset() const noexcept { return offset_; }
  std::size_t Length() const noexcept { return length_; }
  const std::string& Expected() const noexcept { return expected_; }
  // The whole expression, once the filter has attached it.
  const std::string& Expression() const noexcept { return expression_; }
  void SetExpression(std::string_view expression) { expression_ = expression; }

 private:
  std::size_t offset_;
  std::size_t length_;
  std::string expected_;
  std::string expression_;
};

// Two lines: `lead` and the expression as typed (control bytes escaped),
// then a caret under the offending token followed by what was expected.
std::string FormatFilterError(std::string_view lead, std::string_view expression, const FilterError& error);

struct FilterProgram;

class DisplayFilter {
 public:
  // Throws FilterError for an expression that does not parse, names an
  // unknown field or applies an operator or a value to a field of another
  // type.
  DisplayFilter(std::string_view expression, const FieldCatalogue& catalogue);
  ~DisplayFilter();
  DisplayFilter(const DisplayFilter&) = delete;
  DisplayFilter& operator=(const DisplayFilter&) = delete;

  // The program, one instruction a line: what the compiler made of the
  // expression, for the tests that check it.
  std::string Listing() const;
  const FilterProgram& Program() const noexcept { return *program_; }

 private:
  std::unique_ptr<FilterProgram> program_;
};

// Runs a filter's program on frames: the filter's lane, one per thread, for
// the scratch space of its regular expressions. It hides the frames it does
// not select.
class FilterEvaluator final : public ObserverLane {
 public:
  // Counts in `framesAtMatchLimit`, when given, each frame on which a
  // regular expression gave up at one of PCRE2's limits (its match counts
  // as none).
  explicit FilterEvaluator(const DisplayFilter& filter, std::atomic<std::uint64_t>* framesAtMatchLimit = nullptr);
  ~FilterEvaluator() override;
  FilterEvaluator(const FilterEvaluator&) = delete;
  FilterEvaluator& operator=(const FilterEvaluator&) = delete;

  bool Selects(const DecodedFrame& frame);
  bool See(const DecodedFrame& frame, FrameNote*) override { return Selects(frame); }

 private:
  struct Scratch;
  const FilterProgram& program_;
  std::unique_ptr<Scratch> scratch_;
  std::atomic<std::uint64_t>* framesAtMatchLimit_;
};

// The display filter as an observer of the pipeline.
class DisplayFilterObserver final : public FrameObserver {
 public:
  explicit DisplayFilterObserver(const DisplayFilter& filter) noexcept : filter_(filter) {}
  FrameReads Reads() const override { return {.attributes = true}; }
  std::unique_ptr<ObserverLane> NewLane() const override {
    return std::make_unique<FilterEvaluator>(filter_, &framesAtMatchLimit_);
  }
  // The frames on which a regular expression gave up, over every lane.
  std::uint64_t FramesAtMatchLimit() const noexcept { return framesAtMatchLimit_.load(std::memory_order_relaxed); }

 private:
  const DisplayFilter& filter_;
  mutable std::atomic<std::uint64_t> framesAtMatchLimit_{0};
};

}  // namespace qvanalyze
