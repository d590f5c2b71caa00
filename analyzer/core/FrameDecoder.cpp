/*
 * Runs one plug-in decoder over datagrams and gathers its result, text and attributes. The sink,
 * text and buffer are reused, so each Decode clears them first, and the sink a result points to
 * belongs to this object and changes with the next call.
 */
#include "analyzer/core/FrameDecoder.h"

namespace qvanalyze {

FrameDecoder::FrameDecoder(const PluginLibrary& plugin, bool produceText, bool recordAttributes)
    : decoder_(plugin.CreateDecoder()),
      sinkInUse_(recordAttributes ? static_cast<IQvoAttributeSink*>(&sink_) : &discarding_),
      text_(produceText),
      context_(sinkInUse_, text_.Record()) {}

DecodedPayload FrameDecoder::Decode(const Datagram& datagram) {
  sink_.Clear();
  text_.Clear();
  buffer_.Reset(datagram.payload);

  QvoDecodeRequest request{};
  request.version = kDecodeRequestVersion;
  request.byteCount = buffer_.GetSize();
  request.context = &context_;
  request.sourcePort = datagram.pluginSourcePort;
  request.destinationPort = datagram.pluginDestinationPort;

  DecodedPayload decoded;
  // The sink passed here is also the one `context_` was built with, whether it records or
  // discards.
  decoded.result = decoder_->Decode(&buffer_, sinkInUse_, &request, &context_);
  decoded.text = text_.Text();
  decoded.attributes = sink_.Attributes();
  decoded.sink = &sink_;
  return decoded;
}

}  // namespace qvanalyze
