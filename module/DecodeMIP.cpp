#include "module/DecodeMIP.h"

#include "decode/FrameDispatch.h"

namespace {

// The destination port's protocol wins when both ports are ours; Mobile IP
// when neither is.
const Protocol& ChooseProtocol(const QvoDecodeRequest& request) noexcept {
  if (const Protocol* protocol = FindProtocol(request.destinationPort)) return *protocol;
  if (const Protocol* protocol = FindProtocol(request.sourcePort)) return *protocol;
  return ProtocolOfPort(0);
}

// The bytes to decode from `start`: -1 means to the buffer's end. A count is
// clamped to the bytes the buffer holds after `start`, and a negative one
// counts as none, so that no decoder is handed bytes outside the buffer and
// the offset never moves backwards.
std::int32_t UsableCount(std::int32_t requested, std::int32_t start, std::int32_t size) noexcept {
  const std::int64_t remaining = static_cast<std::int64_t>(size) - start;
  if (remaining <= 0) return 0;
  if (requested == -1) return static_cast<std::int32_t>(remaining);
  if (requested < 0) return 0;
  return requested < remaining ? requested : static_cast<std::int32_t>(remaining);
}

enum class SinkSource { Argument, Context };

HRESULT DecodePayload(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sinkArgument, QvoDecodeRequest* request,
                      SinkSource source) {
  if (request->version != kDecodeRequestVersion) return E_INVALIDARG;
  // The context supplies the text record (and, for DecodeInContext, the sink);
  // a request without one is refused like any other missing pointer.
  if (request->context == nullptr) return E_POINTER;
  const std::int32_t start = buffer->GetOffset();
  const std::int32_t count = UsableCount(request->byteCount, start, buffer->GetSize());
  ByteReader payload(buffer->GetData() + start, static_cast<std::size_t>(count));
  IQvoAttributeSink* sink = source == SinkSource::Context ? request->context->GetSink() : sinkArgument;
  const Protocol& protocol = ChooseProtocol(*request);
  WithFrameOutput(sink, request->context->GetText(),
                  [&](auto& out) { return DecodeFrame(payload, out, protocol); });
  buffer->SetOffset(start + count);
  return S_OK;
}

}  // namespace

HRESULT CDecodeMIP::Decode(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sink, QvoDecodeRequest* request,
                           void* hostObject) {
  if (buffer == nullptr || sink == nullptr || request == nullptr || hostObject == nullptr) return E_POINTER;
  return DecodePayload(buffer, sink, request, SinkSource::Argument);
}

HRESULT CDecodeMIP::DecodeInContext(IQvoDecodeBuffer* buffer, void* hostObject, QvoDecodeRequest* request,
                                    void* hostObject2) {
  if (buffer == nullptr || hostObject == nullptr || request == nullptr || hostObject2 == nullptr) return E_POINTER;
  return DecodePayload(buffer, nullptr, request, SinkSource::Context);
}
