// The decode loop of Analysis.h spread over worker threads.
//
// The calling thread reads and parses the frames, in batches, and writes
// their output in capture order; each worker has a decoder object of its
// own and decodes, counts and formats whole frames of the batch at hand.
// The workers' counts join the calling thread's at the end. While the
// workers are busy with one batch, the calling thread writes the one before
// it and reads the one after it. Two batches are in flight at most, each of
// a bounded number of frames and payload bytes, so memory stays the same
// however long the capture is.
#pragma once

#include <cstddef>

#include "analyzer/core/Analysis.h"
#include "analyzer/core/OutputStream.h"

namespace qvanalyze {

struct ParallelSettings {
  std::size_t workers = 1;
  OutputFormat format = OutputFormat::Text;
  bool produceText = true;
  // When set, the workers' writers come from it instead of `format`.
  FrameWriterFactory makeWriter;
};

// As RunAnalysis, with the output written to `out`: the same frames, the
// same bytes, in the same order. All decoder objects are created on the
// calling thread before any worker starts.
void RunParallelAnalysis(CaptureSource& source, const PortBindings& bindings, const PluginLibrary& plugin,
                         const ParallelSettings& settings, OutputStream& out, Statistics& statistics,
                         const AnalysisLimits& limits);

}  // namespace qvanalyze
