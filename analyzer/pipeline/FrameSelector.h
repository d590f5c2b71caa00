// What decides, after decoding, whether a frame is shown: the display
// filter. A selector may keep scratch state, so each thread that decodes
// has one of its own, made by the factory.
#pragma once

#include <functional>
#include <memory>

#include "analyzer/plugin/DecodedFrame.h"

namespace qvanalyze {

class FrameSelector {
 public:
  virtual ~FrameSelector() = default;
  virtual bool Selects(const DecodedFrame& frame) = 0;
};

// Empty when every decoded frame is shown.
using FrameSelectorFactory = std::function<std::unique_ptr<FrameSelector>()>;

}  // namespace qvanalyze
