// A stand-in plug-in for testing the host side alone: it binds the same
// UDP ports as the real one and answers every payload with the request's
// ports and byte count and the payload itself, as text and as a string
// attribute, followed by one attribute of every other sink operation.
//
// Asked for its configuration the first time, it logs two messages through
// the host's logging service, at levels 20000 and 10000: below what the
// analyzer shows unless told otherwise.
//
// Built three ways: as is; with QV_ECHO_UNBOUND, binding no UDP port;
// and with QV_ECHO_WITHOUT_DECODER, lacking the decoder function.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "host/ProtocolDecoder.h"
#include "host/QvoLogService.h"
#include "host/SharedMain.h"

namespace {

#ifdef QV_ECHO_UNBOUND
// Binds a TCP port only, which the host does not route.
constexpr char kXmlConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<Quilvo:ProtocolDecoder Name=\"ECHO\" Family=\"TEST\" Version=\"1.0\" Vendor=\"Test\">\n"
    "<Quilvo:Binding Value=\"80\" Host=\"TCP\" Type=\"TCP/UDP Port\"/>\n"
    "</Quilvo:ProtocolDecoder>\n";
#else
constexpr char kXmlConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<Quilvo:ProtocolDecoder Name=\"ECHO\" Family=\"TEST\" Version=\"1.0\" Vendor=\"Test\">\n"
    "<Quilvo:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MobileIP\"/>\n"
    "<Quilvo:Binding Value=\"80\" Host=\"TCP\" Type=\"TCP/UDP Port\"/>\n"
    "<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>\n"
    "</Quilvo:ProtocolDecoder>\n";
#endif

// An identifier the host's schema never hands out.
constexpr std::int32_t kUnknownAttributeId = 77;

std::int32_t AttributeId(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

// As a plug-in's logger does it: the service's manager, the category's
// logger, one message. Nothing when the host registered no service.
void LogThroughHost(LONG level, const char16_t* message) {
  IQvoLogManager* manager = nullptr;
  if (FAILED(CoCreateInstance(CLSID_QvoLogService, nullptr, CLSCTX_ALL, IID_IQvoLogManager,
                              reinterpret_cast<void**>(&manager)))) {
    return;
  }
  const BSTR category = SysAllocString(u"test.echo");
  IQvoLogger* logger = nullptr;
  if (SUCCEEDED(manager->GetLogger(category, &logger)) && logger != nullptr) {
    const BSTR text = SysAllocString(message);
    logger->Log(nullptr, level, text, nullptr, 0);
    SysFreeString(text);
    logger->Release();
  }
  SysFreeString(category);
  manager->Release();
}

class EchoDecoder final : public IQvoProtocolDecoder {
 public:
  HRESULT QV_CALL Attach(void*) override { return S_OK; }
  std::int32_t QV_CALL Reserved1() override { return 0; }
  HRESULT QV_CALL Reserved2(std::intptr_t, std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved3(std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved5(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return S_OK; }
  HRESULT QV_CALL Reserved7(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return S_OK; }
  void QV_CALL Destroy() override { delete this; }

  HRESULT QV_CALL DecodeInContext(IQvoDecodeBuffer* buffer, void* host, QvoDecodeRequest* request,
                                  void* host2) override {
    if (request == nullptr || request->context == nullptr) return E_POINTER;
    return Decode(buffer, request->context->GetSink(), request, host != nullptr ? host2 : nullptr);
  }

  HRESULT QV_CALL Decode(IQvoDecodeBuffer* buffer, IQvoAttributeSink* sink, QvoDecodeRequest* request,
                         void* host) override {
    if (buffer == nullptr || sink == nullptr || request == nullptr || host == nullptr) return E_POINTER;
    if (request->version != kDecodeRequestVersion || request->context == nullptr) return E_INVALIDARG;
    const std::int32_t offset = buffer->GetOffset();
    const std::int32_t count = request->byteCount;
    if (count < 0 || count > buffer->GetSize() - offset) return E_INVALIDARG;
    const std::string payload(reinterpret_cast<const char*>(buffer->GetData() + offset),
                              static_cast<std::size_t>(count));

    QvoDecodeText* text = request->context->GetText();
    if (text->produceText != 0) {
      text->text.AppendFormat("echo %u -> %u, %d bytes\n", request->sourcePort, request->destinationPort, count);
      text->text += "payload: ";
      text->text.Append(payload.data(), count);
      text->text += "\n";
    }
    sink->AddString(AttributeId("ATTR_ID_MIP_MOBILE_NODE_NAI"), payload.c_str(), kSinkArgument0, kSinkArgument1,
                    kSinkArgument2);
    sink->AddInt8(AttributeId("ATTR_ID_A11_SECTOR"), -5, kSinkArgument0, kSinkArgument1, kSinkArgument2);
    sink->AddUInt8(AttributeId("ATTR_ID_A11_MESSAGE_TYPE"), 255, kSinkArgument0, kSinkArgument1, kSinkArgument2);
    sink->AddUInt16(AttributeId("ATTR_ID_MIP_SESSION_LIFETIME"), request->destinationPort, kSinkArgument0,
                    kSinkArgument1, kSinkArgument2);
    sink->AddUInt32(AttributeId("ATTR_ID_MIP_HOME_AGENT"), std::numeric_limits<std::uint32_t>::max(), kSinkArgument0,
                    kSinkArgument1, kSinkArgument2);
    sink->AddInt32(AttributeId("ATTR_ID_A11_SID"), std::numeric_limits<std::int32_t>::min(), kSinkArgument0,
                   kSinkArgument1, kSinkArgument2);
    sink->AddUInt64(AttributeId("ATTR_ID_MIP_IDENTIFICATION"), std::numeric_limits<std::uint64_t>::max(),
                    kSinkArgument0, kSinkArgument1, kSinkArgument2);
    sink->AddInt64(AttributeId("ATTR_ID_CDMA_IMSI"), std::numeric_limits<std::int64_t>::min(), kSinkArgument0,
                   kSinkArgument1, kSinkArgument2);
    sink->AddEmpty(kUnknownAttributeId, kSinkArgument0, kSinkArgument1, kSinkArgument2);
    buffer->SetOffset(offset + count);
    return S_OK;
  }
};

}  // namespace

extern "C" QV_EXPORT HRESULT QV_CALL QvoProtocolModuleGetXMLConfig(char* buffer, std::int32_t size,
                                                                  std::int32_t* length) {
  static bool logged = false;
  if (!logged) {
    LogThroughHost(20000, u"configuration asked for");
    LogThroughHost(10000, u"detail");
    logged = true;
  }
  const auto documentLength = static_cast<std::int32_t>(std::strlen(kXmlConfig));
  if (buffer == nullptr || size <= 0) {
    if (length != nullptr) *length = documentLength + 1;
    return S_OK;
  }
  const std::int32_t copied = documentLength < size ? documentLength : size - 1;
  std::memcpy(buffer, kXmlConfig, static_cast<std::size_t>(copied));
  buffer[copied] = '\0';
  if (length != nullptr) *length = documentLength;
  return S_OK;
}

#ifndef QV_ECHO_WITHOUT_DECODER
extern "C" QV_EXPORT HRESULT QV_CALL QvoProtocolModuleGetDecoder(std::int32_t, IQvoProtocolDecoder** decoder) {
  if (decoder == nullptr) return E_POINTER;
  *decoder = new EchoDecoder;
  return S_OK;
}
#endif
