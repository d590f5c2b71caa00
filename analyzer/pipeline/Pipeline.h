// The pipeline a run is made of, in the order of the data:
//
//   read (capture source) -> parse (link, IP, UDP, tunnels, fragments,
//   bound ports) -> decode (the plug-in) -> observe (display filter,
//   sessions, ...) -> count (statistics) -> write (text, JSON, fields;
//   and the frames as captured, -w)
//
// A Pipeline holds the parts; FrameStep is the one thing done to a frame
// once it is parsed, on whichever thread decodes it; Release is the one
// thing done in capture order before its output is written, and
// WriteCaptured the one thing done with the frames as captured once a
// frame's output is written. The runners (Analysis.h on one thread,
// ParallelAnalysis.h on several) only read, schedule and keep the frames
// in order around these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/capture/CaptureWriter.h"
#include "analyzer/output/FrameWriter.h"
#include "analyzer/output/OutputStream.h"
#include "analyzer/parse/PortBindings.h"
#include "analyzer/parse/Reassembly.h"
#include "analyzer/pipeline/FrameObserver.h"
#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/plugin/PluginLibrary.h"
#include "analyzer/statistics/Statistics.h"

namespace qvanalyze {

// How frames are written: a writer into a stream for each thread that
// formats frames, and what it reads of them.
struct FrameWriting {
  FrameReads reads;
  FrameWriterFactory makeWriter;
};

// The frames as text, with or without attributes, or as JSON Lines;
// `withText` false leaves the plug-in's text out (--no-text).
FrameWriting StandardWriting(OutputFormat format, bool withText);

// No output of the frames, and nothing read for it: for a run whose frames
// go to a capture file alone (-w without -P).
FrameWriting NoWriting();

// What the reading stage reports and obeys.
struct ReadControl {
  // Set from elsewhere (a signal handler) to end the run after the current frame.
  const std::atomic<bool>* stopRequested = nullptr;
  // Called every few thousand frames of a file with how far it has been read.
  std::function<void(const ReadPosition&, std::uint64_t framesRead)> progress;
  std::uint64_t framesBetweenProgressReports = 4096;
  // Called on the reading thread every `framesBetweenBeats` frames read and
  // whenever a live source waits in vain, for what samples the reading's
  // counts as it goes.
  std::function<void()> beat;
  std::uint64_t framesBetweenBeats = 4096;
};

struct Pipeline {
  Pipeline(const PluginLibrary& plugin_, const PortBindings& bindings_, FrameWriting output_)
      : plugin(plugin_), bindings(bindings_), output(std::move(output_)) {}

  const PluginLibrary& plugin;
  const PortBindings& bindings;
  FrameWriting output;
  // In the order they see a frame. Not owned.
  std::vector<FrameObserver*> observers;
  // Puts IP fragments together, in capture order; without one, fragments
  // are skipped.
  Reassembler* reassembly = nullptr;
  // Where the frames whose output is written are written again as they
  // were captured (-w), in capture order; not owned. Its reassembler keeps
  // the fragments' frames, so that a datagram is written as its fragments.
  CaptureWriter* capture = nullptr;
  ReadControl reading;
  // Stop after this many decoded frames written; 0 for no limit.
  std::uint64_t maxDecodedFrames = 0;
};

// One note of each observer for one frame in flight; reused from frame to
// frame.
class FrameNotes {
 public:
  explicit FrameNotes(const Pipeline& pipeline);
  FrameNote* Of(std::size_t observer) const noexcept { return notes_[observer].get(); }
  // Whether any observer has a part in capture order.
  bool Any() const noexcept;

 private:
  std::vector<std::unique_ptr<FrameNote>> notes_;
};

// The per-frame step: everything done to one parsed frame on the thread
// that decodes it. One per thread; `counts` is that thread's statistics.
class FrameStep {
 public:
  FrameStep(const Pipeline& pipeline, Statistics& counts);
  FrameStep(const FrameStep&) = delete;
  FrameStep& operator=(const FrameStep&) = delete;
  ~FrameStep();

  // Decodes the datagram of `frame` (whose place and datagram are set),
  // lets every observer's lane see it, leaving their notes in `notes`,
  // and, when none hides it, counts it and appends its output to `output`.
  // True when the frame is shown.
  bool Run(DecodedFrame& frame, std::string& output, FrameNotes& notes);

 private:
  class AppendingOutput;

  Statistics& counts_;
  std::vector<std::unique_ptr<ObserverLane>> lanes_;
  FrameDecoder decoder_;
  std::unique_ptr<AppendingOutput> target_;
  std::unique_ptr<FrameWriter> writer_;
};

// The part of the step in capture order, on the writing thread, for every
// frame decoded: each observer takes its note; false when one withholds
// the frame from the output.
bool Release(const Pipeline& pipeline, const FrameNotes& notes);

// On the writing thread, for a frame shown and released, in capture order:
// the frames as captured it was made of, to the capture file, if any.
inline void WriteCaptured(const Pipeline& pipeline, std::span<const FrameImage> frames) {
  if (pipeline.capture == nullptr) return;
  for (const FrameImage& frame : frames) pipeline.capture->Write(frame);
}

}  // namespace qvanalyze
