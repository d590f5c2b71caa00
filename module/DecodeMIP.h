// The decoder object the host decodes every payload through.
#pragma once

#include "host/ProtocolDecoder.h"

// Supplies the operations that only answer, and Destroy, for a decoder class T.
template <typename T>
class IQvoProtocolDecoderImpl : public IQvoProtocolDecoder {
 public:
  HRESULT QV_CALL Attach(void* hostObject) override { return hostObject == nullptr ? E_POINTER : S_OK; }
  std::int32_t QV_CALL Reserved1() override { return 0; }
  HRESULT QV_CALL Reserved2(std::intptr_t, std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved3(std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved5(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved7(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return S_OK; }
  void QV_CALL Destroy() override { delete static_cast<T*>(this); }

 protected:
  ~IQvoProtocolDecoderImpl() = default;
};

class CDecodeMIP final : public IQvoProtocolDecoderImpl<CDecodeMIP> {
 public:
  HRESULT QV_CALL Decode(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sink, QvoDecodeRequest* request,
                         void* hostObject) override;
  HRESULT QV_CALL DecodeInContext(IQvoDecodeBuffer* buffer, void* hostObject, QvoDecodeRequest* request,
                                  void* hostObject2) override;
};
