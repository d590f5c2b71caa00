#include "tests/support/ComEvents.h"

#include <cstdio>
#include <string_view>
#include <thread>

#include "host/QvoLogService.h"
#include "platform/ComObject.h"
#include "platform/ComTrace.h"

namespace test {

void EventLog::Add(std::string event) {
  const std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::Events() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::string EventLog::Text() const {
  std::string text;
  for (const std::string& event : Events()) text += event + "\n";
  return text;
}

void EventLog::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

namespace {

struct NamedResult {
  HRESULT result;
  const char* name;
};

constexpr NamedResult kResultNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_POINTER, "E_POINTER"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_OBJNOTREG, "CO_E_OBJNOTREG"},
    {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
};

struct NamedGuid {
  const GUID* guid;
  const char* name;
};

const NamedGuid kGuidNames[] = {
    {&IID_IUnknown, "IUnknown"},
    {&IID_IClassFactory, "IClassFactory"},
    {&IID_IRunnableObject, "IRunnableObject"},
    {&IID_IErrorInfo, "IErrorInfo"},
    {&IID_ISupportErrorInfo, "ISupportErrorInfo"},
    {&CLSID_QvoLogService, "service"},
    {&CLSID_QvoLoggerCompanion, "companion"},
    {&IID_IQvoLogManager, "IQvoLogManager"},
    {&IID_IQvoLogger, "IQvoLogger"},
    {&IID_IQvoLoggerCompanion, "IQvoLoggerCompanion"},
};

void Observe(const qv_com::ComCall& call, void* context) {
  auto& log = *static_cast<EventLog*>(context);
  std::string event = call.function;
  if (call.clsid != nullptr) {
    event += "(" + GuidName(*call.clsid) + ", " + std::to_string(call.contexts);
    if (call.iid != nullptr) event += ", " + GuidName(*call.iid);
    event += ")";
  }
  if (std::string_view(call.function) != "CoUninitialize") event += " = " + HresultName(call.result);
  log.Add(std::move(event));
}

// Error information that names the interface it comes from.
class FakeErrorInfo final : public CComObjectBase<IErrorInfo> {
 public:
  explicit FakeErrorInfo(REFIID iid) : iid_(iid) {}
  HRESULT QV_CALL GetGUID(GUID* iid) override {
    *iid = iid_;
    return S_OK;
  }
  HRESULT QV_CALL GetSource(BSTR* source) override { return Nothing(source); }
  HRESULT QV_CALL GetDescription(BSTR* description) override { return Nothing(description); }
  HRESULT QV_CALL GetHelpFile(BSTR* helpFile) override { return Nothing(helpFile); }
  HRESULT QV_CALL GetHelpContext(DWORD* helpContext) override {
    *helpContext = 0;
    return S_OK;
  }

 private:
  static HRESULT Nothing(BSTR* text) {
    *text = nullptr;
    return S_OK;
  }
  void* FindInterface(REFIID iid) override { return iid == IID_IErrorInfo ? static_cast<IErrorInfo*>(this) : nullptr; }

  IID iid_;
};

}  // namespace

CComPtr<IErrorInfo> NewErrorInfo(REFIID iid) {
  CComPtr<IErrorInfo> info;
  info.Attach(new FakeErrorInfo(iid));
  return info;
}

std::string HresultName(HRESULT result) {
  for (const NamedResult& known : kResultNames) {
    if (known.result == result) return known.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

std::string GuidName(REFGUID guid) {
  for (const NamedGuid& known : kGuidNames) {
    if (*known.guid == guid) return known.name;
  }
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(guid.Data1), guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string Utf8(const OLECHAR* text) {
  std::string out;
  for (; *text != 0; ++text) {
    const char32_t unit = *text;
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

std::string Quoted(BSTR text) { return text == nullptr ? "null" : "\"" + Utf8(text) + "\""; }

ComCallRecorder::ComCallRecorder(EventLog& log) { qv_com::SetComCallObserver(Observe, &log); }

ComCallRecorder::~ComCallRecorder() { qv_com::SetComCallObserver(nullptr, nullptr); }

void RunOnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

}  // namespace test
