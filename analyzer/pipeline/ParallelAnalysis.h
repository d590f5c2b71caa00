// The run of Analysis.h spread over worker threads.
//
// The calling thread reads the frames into chunks of a few dozen, bounded
// in bytes, and writes their output in capture order; each worker has a
// per-frame step of its own and takes whole chunks: it parses every frame
// down to UDP and runs the step on it (decode, observe, count, format).
// The calling thread releases the frames in capture order as it writes
// them. The workers' counts join the calling thread's at the end. A few chunks per worker are in flight
// at once, each of a bounded number of captured bytes, and the output the
// workers have formatted and the calling thread not yet written is bounded
// in bytes too: past it, and for a frame whose payload is large, a worker
// leaves the frame to the calling thread, which decodes it when its turn
// to be written comes. So memory stays the same however long the capture
// is and whatever its frames hold.
#pragma once

#include <cstddef>

#include "analyzer/pipeline/Pipeline.h"

namespace qvanalyze {

// What -j 0 runs at most: the speed-up is bound by a frame's time over the
// reading thread's, and each worker more takes processor time from the
// reading thread, which every frame waits for.
inline constexpr std::size_t kMostAutomaticWorkers = 8;

// How many workers -j `requested` gets: at most one per processor this
// process may run on, and 16; for 0, one per processor but one (left to the
// calling thread), and 8.
std::size_t WorkersFor(unsigned requested);

// As RunAnalysis: the same frames, the same bytes, in the same order.
// Every step, with its decoder object and observer lanes, is made on the
// calling thread before any worker starts. With one worker, or a limit of
// decoded frames (which only the reading thread can count in order), the
// run is RunAnalysis's.
void RunParallelAnalysis(CaptureSource& source, const Pipeline& pipeline, std::size_t workers, OutputStream& out,
                         Statistics& statistics);

}  // namespace qvanalyze
