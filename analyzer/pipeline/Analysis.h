// The decode loop: every frame of a capture source, in capture order, parsed
// down to UDP, routed by the bound ports to the plug-in's decoder and
// written out.
//
// The loop runs in three steps per frame: read and parse, decode, write.
// Only the decode step touches a decoder object, and it depends on nothing
// but the frame, so it can be spread over worker threads (one FrameDecoder
// each) as long as the write step takes the frames back in their numbers'
// order. Nothing is kept from one frame to the next but counters, so memory
// stays the same however long the capture is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/pipeline/FrameTap.h"
#include "analyzer/pipeline/FrameSelector.h"
#include "analyzer/output/FrameWriter.h"
#include "analyzer/plugin/PluginLibrary.h"
#include "analyzer/parse/PortBindings.h"
#include "analyzer/parse/Reassembly.h"
#include "analyzer/statistics/Statistics.h"

namespace qvanalyze {

struct AnalysisLimits {
  // Stop after this many decoded frames shown; 0 for no limit.
  std::uint64_t maxDecodedFrames = 0;
  // The display filter: a decoded frame it does not select is counted as
  // skipped and not written.
  FrameSelectorFactory selectFrames;
  // Set from elsewhere (a signal handler) to end the run after the current frame.
  const std::atomic<bool>* stopRequested = nullptr;
  // Called every few thousand frames of a file with how far it has been read.
  std::function<void(const ReadPosition&, std::uint64_t framesRead)> progress;
  // Fed with every decoded frame in capture order; writes only what it accepts.
  FrameTap* tap = nullptr;
  // Puts IP fragments together, in capture order; without one, fragments
  // are skipped.
  Reassembler* reassembly = nullptr;
};

// Reads up to the next frame that passes the filter. Every frame read is
// numbered in `frameNumber` and counted, every one filtered out is counted
// as such, and progress is reported. False at the end of the source or on
// a stop request. `captured` is valid until the next call.
bool ReadFilteredFrame(CaptureSource& source, Statistics& statistics, const AnalysisLimits& limits,
                       std::uint64_t& frameNumber, CapturedFrame& captured);

// Reads up to the next frame that is to be decoded: a UDP datagram on a
// bound port. Every frame read is numbered in `frameNumber` and counted,
// every one passed over is counted by its reason, and progress is reported.
// False at the end of the source or on a stop request. `parsed` points into
// `captured` or the reassembly's datagram, valid until the next call.
bool ReadDecodableFrame(CaptureSource& source, const PortBindings& bindings, Statistics& statistics,
                        const AnalysisLimits& limits, std::uint64_t& frameNumber, CapturedFrame& captured,
                        ParsedFrame& parsed);

enum class FrameUse { Decode, Skip, Reassemble };

// Parses a frame read, passed by the filter, down to its UDP datagram:
// Decode when it is one on a bound port; Skip, counted with its reason,
// when it is not; Reassemble for an IP fragment, which ReassembleFragment
// takes on in capture order. A function of the frame alone, safe on any
// thread. `parsed` points into `bytes`.
FrameUse ParseDecodableFrame(int dataLinkType, std::span<const std::uint8_t> bytes, const PortBindings& bindings,
                             Statistics& statistics, ParsedFrame& parsed);

// A capture time in microseconds since 1970.
std::int64_t CaptureMicroseconds(std::int64_t seconds, std::int64_t fraction, int fractionDigits) noexcept;

// Hands the fragment ParseDecodableFrame found to the reassembly, in
// capture order: true when it completes a datagram on a bound port, which
// `parsed` then holds (its payload valid until the next fragment);
// otherwise counts the frame as skipped.
bool ReassembleFragment(std::int64_t captureMicroseconds, const PortBindings& bindings, Statistics& statistics,
                        const AnalysisLimits& limits, ParsedFrame& parsed);

// Runs the loop to the end of the source, the frame limit or a stop request.
// A read error surfaces as AnalyzerError after every earlier frame has been
// written.
void RunAnalysis(CaptureSource& source, const PortBindings& bindings, FrameDecoder& decoder, FrameWriter& writer,
                 Statistics& statistics, const AnalysisLimits& limits);

struct InMemoryOptions {
  OutputFormat format = OutputFormat::TextWithAttributes;
  bool produceText = true;
  std::uint64_t maxDecodedFrames = 0;
  ReassemblyLimits reassembly;
};

struct InMemoryResult {
  std::uint64_t framesRead = 0;
  std::uint64_t framesDecoded = 0;
  ReassemblyCounters reassembly;
  // Empty when the capture was read to its end.
  std::string error;
};

// The whole analysis of a capture held in memory, with output to `out`: the
// entry point for fuzzing and in-process tests. Never throws for bad input.
// When a capture filter matched no frame of a capture whose refused frames
// carry VLAN tags, the line that says tagged frames need "vlan and" (once
// per tag) before the expression; else nothing.
std::optional<std::string> TaggedFramesFilterAdvice(const Statistics& statistics, const std::string& filter);

InMemoryResult AnalyzeCaptureInMemory(const PluginLibrary& plugin, const PortBindings& bindings,
                                      std::span<const std::uint8_t> capture, const InMemoryOptions& options,
                                      OutputStream& out);

}  // namespace qvanalyze
