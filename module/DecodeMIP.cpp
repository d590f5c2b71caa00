#include "module/DecodeMIP.h"

#include <algorithm>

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
// counts as none, as does every count when `start` lies outside the buffer,
// so that no decoder is handed bytes outside it and the offset never moves
// backwards. Worked out without a branch to take.
std::int32_t UsableCount(std::int32_t requested, std::int32_t start, std::int32_t size) noexcept {
  const std::int64_t remaining = start < 0 ? 0 : std::max<std::int64_t>(std::int64_t{size} - start, 0);
  const std::int64_t wanted = requested == -1 ? remaining : std::max<std::int64_t>(requested, 0);
  return static_cast<std::int32_t>(std::min(wanted, remaining));
}

enum class SinkSource { Argument, Context };

// Inlined into each entry, which then decodes without a jump of its own to
// this step.
template <SinkSource kSource>
[[gnu::always_inline]] inline HRESULT DecodePayload(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sinkArgument,
                                                    QvoDecodeRequest* request) {
  if (request->version != kDecodeRequestVersion) [[unlikely]] return E_INVALIDARG;
  // The context supplies the text record (and, for DecodeInContext, the sink);
  // a request without one is refused like any other missing pointer.
  if (request->context == nullptr) [[unlikely]] return E_POINTER;
  const std::int32_t start = buffer->GetOffset();
  const std::int32_t count = UsableCount(request->byteCount, start, buffer->GetSize());
  // With nothing to decode, the payload is empty wherever `start` points.
  const BYTE* data = buffer->GetData();
  const ByteReader payload(count > 0 ? data + start : data, static_cast<std::size_t>(count));
  IQvoAttributeSink* sink = kSource == SinkSource::Context ? request->context->GetSink() : sinkArgument;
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
  return DecodePayload<SinkSource::Argument>(buffer, sink, request);
}

HRESULT CDecodeMIP::DecodeInContext(IQvoDecodeBuffer* buffer, void* hostObject, QvoDecodeRequest* request,
                                    void* hostObject2) {
  if (buffer == nullptr || hostObject == nullptr || request == nullptr || hostObject2 == nullptr) return E_POINTER;
  return DecodePayload<SinkSource::Context>(buffer, nullptr, request);
}
