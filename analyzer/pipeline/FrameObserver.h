// An observer: a stage that sees every decoded frame, between decoding and
// writing. The display filter, the sessions and whatever comes next are
// observers; the pipeline knows them only through this interface.
//
// An observer works in up to two parts:
// - a lane on each thread that decodes frames (one thread, or every worker
//   of -j and the writing thread), which sees each frame that thread
//   decoded, keeps state of its own only, and may hide the frame from the
//   output (the display filter does); what it wants to carry to the second
//   part it leaves in the frame's note;
// - a part in capture order, on the writing thread, which takes the notes
//   of every decoded frame one after another and may withhold the frame
//   from the output (the sessions' selection does).
#pragma once

#include <memory>

#include "analyzer/plugin/DecodedFrame.h"

namespace qvanalyze {

// What a stage reads of a decoded frame. The pipeline decodes for what its
// stages read together: the plug-in's text only for one that reads it, the
// attributes recorded only for one that reads them.
struct FrameReads {
  bool text = false;
  bool attributes = false;

  FrameReads operator|(const FrameReads& other) const noexcept {
    return {text || other.text, attributes || other.attributes};
  }
};

// What a lane passes from one frame to its observer's part in capture
// order; each observer defines its own.
class FrameNote {
 public:
  virtual ~FrameNote() = default;
};

class ObserverLane {
 public:
  virtual ~ObserverLane() = default;
  // A sink the decoder may report the frame's values to as they come, in
  // place of recording them, when this lane is their only reader; nullptr
  // for a lane that reads the recorded attributes only. The frame it then
  // sees has no recorded attributes (its payload's sink is null).
  virtual FrameValueSink* ValueSink() noexcept { return nullptr; }
  // Every decoded frame of this lane's thread, in the order it decodes
  // them; `note` is the frame's note of this observer (nullptr when it has
  // no part in capture order). False hides the frame from the output.
  virtual bool See(const DecodedFrame& frame, FrameNote* note) = 0;
};

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual FrameReads Reads() const = 0;
  // A lane for one thread that decodes; made on the calling thread before
  // any worker starts.
  virtual std::unique_ptr<ObserverLane> NewLane() const = 0;
  // A note for one frame in flight; nullptr for an observer without a part
  // in capture order.
  virtual std::unique_ptr<FrameNote> NewNote() const { return nullptr; }
  // The writing thread, every decoded frame in capture order, with the
  // note its lane left: false withholds the frame from the output.
  virtual bool InOrder(const FrameNote&) { return true; }
};

}  // namespace qvanalyze
