// One decoder object of the plug-in with the host objects it writes into.
//
// A FrameDecoder decodes one frame at a time and keeps its results until the
// next frame. Decoding keeps no state between frames, so several decoders,
// each on its own thread with its own decoder object, can share the frames
// of one capture.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "analyzer/parse/FrameParser.h"
#include "analyzer/plugin/DecodedFrame.h"
#include "analyzer/plugin/HostObjects.h"
#include "analyzer/plugin/PluginLibrary.h"

namespace qvanalyze {

class FrameDecoder {
 public:
  // `recordAttributes` false: the frames' attributes are not recorded,
  // every result has none; they go to `values` when given (the one reader
  // of them, which outlives the decoder), else nowhere.
  FrameDecoder(const PluginLibrary& plugin, bool produceText, bool recordAttributes = true,
               FrameValueSink* values = nullptr);
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // The views in the result stay valid until the next call.
  DecodedPayload Decode(const Datagram& datagram);

 private:
  DecoderObject decoder_;
  RecordingSink sink_;
  DiscardingSink discarding_;
  FrameValueSink* const values_;
  IQvoAttributeSink* const sinkInUse_;
  FrameText text_;
  PayloadBuffer buffer_;
  FrameContext context_;
};

}  // namespace qvanalyze
