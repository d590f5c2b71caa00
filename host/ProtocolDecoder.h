// The decoder object's interface as the host calls it, and the plug-in's two
// exported functions.
#pragma once

#include <cstdint>

#include "host/HostInterfaces.h"

// Nine operations at fixed positions; no IUnknown base, no reference counting.
class IQvoProtocolDecoder {
 public:
  virtual HRESULT QV_CALL Attach(void* hostObject) = 0;                                        // 0
  virtual std::int32_t QV_CALL Reserved1() = 0;                                                 // 1
  virtual HRESULT QV_CALL Reserved2(std::intptr_t, std::intptr_t) = 0;                          // 2
  virtual HRESULT QV_CALL Reserved3(std::intptr_t) = 0;                                         // 3
  virtual HRESULT QV_CALL Decode(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sink, QvoDecodeRequest* request,
                                 void* hostObject) = 0;                                          // 4
  virtual HRESULT QV_CALL Reserved5(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = 0;  // 5
  virtual HRESULT QV_CALL DecodeInContext(IQvoDecodeBuffer* buffer, void* hostObject, QvoDecodeRequest* request,
                                          void* hostObject2) = 0;                                // 6
  virtual HRESULT QV_CALL Reserved7(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = 0;  // 7
  virtual void QV_CALL Destroy() = 0;                                                            // 8

 protected:
  ~IQvoProtocolDecoder() = default;
};

inline constexpr std::uint32_t kDecodeRequestVersion = 1;

// The exported functions, as a host finds them by name.
inline constexpr const char kGetDecoderFunctionName[] = "QvoProtocolModuleGetDecoder";
inline constexpr const char kGetXmlConfigFunctionName[] = "QvoProtocolModuleGetXMLConfig";
using QvoProtocolModuleGetDecoderFunction = HRESULT(QV_CALL*)(std::int32_t reserved, IQvoProtocolDecoder** decoder);
using QvoProtocolModuleGetXMLConfigFunction = HRESULT(QV_CALL*)(char* buffer, std::int32_t size,
                                                                std::int32_t* length);
