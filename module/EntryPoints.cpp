// The module's two exported functions. No exception leaves them.
#include <cstdint>
#include <new>
#include <type_traits>

#include "decode/Protocol.h"
#include "module/DecodeMIP.h"
#include "module/ModuleStatics.h"

namespace {

constexpr CProtocolBindingDefinition kDecoderBindings[] = {
    {kMobileIpPort, "UDP", "TCP/UDP Port", "MobileIP"},
    {kA11Port, "UDP", "TCP/UDP Port", "MIP"},
};

}  // namespace

extern "C" QV_MODULE_ENTRY HRESULT QV_CALL QvoProtocolModuleGetDecoder(std::int32_t /*reserved*/,
                                                                  IQvoProtocolDecoder** decoder) {
  theApp.EnsureStarted();
  if (decoder == nullptr) return E_POINTER;
  CDecodeMIP* created = new (std::nothrow) CDecodeMIP;
  if (created == nullptr) return E_OUTOFMEMORY;
  *decoder = created;
  return S_OK;
}

extern "C" QV_MODULE_ENTRY HRESULT QV_CALL QvoProtocolModuleGetXMLConfig(char* buffer, std::int32_t size,
                                                                    std::int32_t* length) {
  theApp.EnsureStarted();
  try {
    g_decoderConfig.AddBindingsOnce(kDecoderBindings);
    return g_decoderConfig.WriteXML(buffer, size, length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // The set-up's lock could not be taken.
    return E_UNEXPECTED;
  }
}

// A host calls the functions through these pointer types.
static_assert(std::is_same_v<decltype(&QvoProtocolModuleGetDecoder), QvoProtocolModuleGetDecoderFunction>);
static_assert(std::is_same_v<decltype(&QvoProtocolModuleGetXMLConfig), QvoProtocolModuleGetXMLConfigFunction>);
