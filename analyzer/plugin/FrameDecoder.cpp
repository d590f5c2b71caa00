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
                           std::unique_ptr<FrameValueSink> values)
    : decoder_(plugin.CreateDecoder()),
      values_(recordAttributes ? nullptr : std::move(values)),
      sinkInUse_(SinkFor(recordAttributes, sink_, values_.get(), discarding_)),
      text_(produceText),
      context_(sinkInUse_, text_.Record()) {}

DecodedPayload FrameDecoder::Decode(const Datagram& datagram) {
  sink_.Clear();
  if (values_) values_->StartFrame();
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
  decoded.sink = &sink_;
  decoded.values = values_.get();
  return decoded;
}

}  // namespace qvanalyze
