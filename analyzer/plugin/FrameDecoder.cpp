/*
 * Runs the plug-in's decoder over one datagram at a time and returns views of what it wrote. The
 * constructor picks a single sink for the decoder's lifetime, and Decode empties the reused host
 * objects before each call, which ends the life of the previous result's views.
 */
#include "analyzer/plugin/FrameDecoder.h"

namespace qvanalyze {

namespace {

IQvoAttributeSink* SinkFor(bool recordAttributes, RecordingSink& recording, FrameValueSink* values,
                           DiscardingSink& discarding) {
  if (recordAttributes) return &recording;
  if (values != nullptr) return values;
  return &discarding;
}

}  // namespace

FrameDecoder::FrameDecoder(const PluginLibrary& plugin, bool produceText, bool recordAttributes,
                           FrameValueSink* values)
    : decoder_(plugin.CreateDecoder()),
      values_(recordAttributes ? nullptr : values),
      sinkInUse_(SinkFor(recordAttributes, sink_, values_, discarding_)),
      text_(produceText),
      context_(sinkInUse_, text_.Record()) {}

DecodedPayload FrameDecoder::Decode(const Datagram& datagram) {
  sink_.Clear();
  if (values_ != nullptr) values_->StartFrame();
  text_.Clear();
  buffer_.Reset(datagram.payload);

  QvoDecodeRequest request{};
  request.version = kDecodeRequestVersion;
  request.byteCount = buffer_.GetSize();
  request.context = &context_;
  request.sourcePort = datagram.pluginSourcePort;
  request.destinationPort = datagram.pluginDestinationPort;

  DecodedPayload decoded;
  decoded.result = decoder_->Decode(&buffer_, sinkInUse_, &request, &context_);
  decoded.text = text_.Text();
  decoded.attributes = sink_.Attributes();
  // Otherwise `sink` stays null and the attributes are empty, as nothing was written to the
  // recording sink.
  if (sinkInUse_ == &sink_) decoded.sink = &sink_;
  return decoded;
}

}  // namespace qvanalyze
