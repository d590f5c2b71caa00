// A component fed with every decoded frame, in capture order, that may hold
// a frame back from the output.
//
// Its work comes in two halves so that it can run beside parallel decoding:
// Condense reads what it needs of a decoded frame into a record of its own,
// on whichever thread decoded the frame (and so must not touch the tap's
// state); Accept then takes the records one at a time in capture order, on
// the thread that writes the output, and says whether the frame is shown.
#pragma once

#include <memory>

#include "analyzer/plugin/DecodedFrame.h"
#include "analyzer/plugin/HostObjects.h"

namespace qvanalyze {

// What Condense keeps of one frame; each tap defines its own.
class FrameTapRecord {
 public:
  virtual ~FrameTapRecord() = default;
};

class FrameTap {
 public:
  virtual ~FrameTap() = default;
  // A record to condense frames into, reused from frame to frame.
  virtual std::unique_ptr<FrameTapRecord> NewRecord() const = 0;
  // For a run in which nothing but the tap reads attributes: a sink for a
  // decoder to give the values to as they come, which Condense then reads
  // in place of recorded attributes.
  virtual std::unique_ptr<FrameValueSink> NewValueSink() const = 0;
  // Any thread; `record` came from NewRecord.
  virtual void Condense(const DecodedFrame& frame, FrameTapRecord& record) const = 0;
  // The writing thread, in capture order: true to write the frame.
  virtual bool Accept(const FrameTapRecord& record) = 0;
};

// The value sink of a decoder whose frames go to `tap`: none when the run
// records the attributes (others read them too) or has no tap.
inline std::unique_ptr<FrameValueSink> ValueSinkFor(const FrameTap* tap, bool recordAttributes) {
  return tap != nullptr && !recordAttributes ? tap->NewValueSink() : nullptr;
}

}  // namespace qvanalyze
