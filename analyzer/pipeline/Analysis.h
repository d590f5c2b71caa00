// The run on one thread: every frame of a capture source, in capture
// order, read, parsed, decoded, observed and written by the one per-frame
// step. Nothing is kept from one frame to the next but counters and what
// the observers keep, so memory stays the same however long the capture is.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "analyzer/pipeline/Pipeline.h"

namespace qvanalyze {

// Runs the pipeline to the end of the source, the frame limit or a stop
// request, writing to `out`. A read error surfaces as AnalyzerError after
// every earlier frame has been written.
void RunAnalysis(CaptureSource& source, const Pipeline& pipeline, OutputStream& out, Statistics& statistics);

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
InMemoryResult AnalyzeCaptureInMemory(const PluginLibrary& plugin, const PortBindings& bindings,
                                      std::span<const std::uint8_t> capture, const InMemoryOptions& options,
                                      OutputStream& out);

}  // namespace qvanalyze
