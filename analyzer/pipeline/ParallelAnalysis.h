// The decode loop of Analysis.h spread over worker threads.
//
// The calling thread reads the frames into chunks of a few dozen, bounded
// in bytes, and writes their output in capture order; each worker has a
// decoder object of its own and takes whole chunks: it parses every frame
// down to UDP, decodes, counts and formats it. The workers' counts join
// the calling thread's at the end. A few chunks per worker are in flight
// at once, each of a bounded number of captured bytes, and the output the
// workers have formatted and the calling thread not yet written is bounded
// in bytes too: past it, and for a frame whose payload is large, a worker
// leaves the frame to the calling thread, which decodes it when its turn
// to be written comes. So memory stays the same however long the capture
// is and whatever its frames hold.
#pragma once

#include <cstddef>

#include "analyzer/pipeline/Analysis.h"
#include "analyzer/output/OutputStream.h"

namespace qvanalyze {

struct ParallelSettings {
  std::size_t workers = 1;
  OutputFormat format = OutputFormat::Text;
  bool produceText = true;
  // False when nothing reads the frames' attributes (FrameDecoder).
  bool recordAttributes = true;
  // When set, the workers' writers come from it instead of `format`.
  FrameWriterFactory makeWriter;
};

// How many workers -j `requested` gets: at most one per processor this
// process may run on, and 16; for 0, one per processor but one (left to the
// calling thread), and 8.
std::size_t WorkersFor(unsigned requested);

// As RunAnalysis, with the output written to `out`: the same frames, the
// same bytes, in the same order. All decoder objects are created on the
// calling thread before any worker starts. With one worker, or a limit of
// decoded frames (which only the reading thread can count in order), the
// frames are decoded on the calling thread.
void RunParallelAnalysis(CaptureSource& source, const PortBindings& bindings, const PluginLibrary& plugin,
                         const ParallelSettings& settings, OutputStream& out, Statistics& statistics,
                         const AnalysisLimits& limits);

}  // namespace qvanalyze
