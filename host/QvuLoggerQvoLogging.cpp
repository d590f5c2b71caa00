#include "host/QvuLoggerQvoLogging.h"

#include <utility>

namespace {

// In-process server, in-process handler and local server: wherever the host
// provides the class.
constexpr DWORD kServiceContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Creates an object of `clsid`, puts it into its running state and asks it
// for `iid`: the HRESULT of the first step that fails, or that of the
// interface query.
HRESULT CreateRunningObject(REFCLSID clsid, REFIID iid, void** object) {
  CComPtr<IUnknown> unknown;
  HRESULT result =
      CoCreateInstance(clsid, nullptr, kServiceContexts, IID_IUnknown, unknown.ReleaseAndGetVoidAddressOf());
  if (FAILED(result)) return result;
  result = OleRun(unknown.Get());
  if (SUCCEEDED(result)) result = unknown->QueryInterface(iid, object);
  return result;
}

void RaiseOnFailure(HRESULT result, IUnknown* object, REFIID iid) {
  if (FAILED(result)) _com_issue_errorex(result, object, iid);
}

CBstr NarrowBstr(const char* text) { return CBstr(_com_util::ConvertStringToBSTR(text)); }

CBstr WideBstr(const OLECHAR* text) {
  BSTR copy = SysAllocString(text);
  if (text != nullptr && copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return CBstr(copy);
}

}  // namespace

CQvuLoggerQvoLogging::CQvuLoggerQvoLogging(const char* category, const char* setupText)
    : m_stream(this), m_category(category != nullptr ? category : ""), m_setupText(setupText != nullptr ? setupText : "") {}

CQvuLoggerQvoLogging::~CQvuLoggerQvoLogging() {
  if (m_companion) {
    IQvoLoggerCompanion* companion = m_companion.Detach();
    if (!IsBadReadPtr(companion, 4)) companion->Release();
  }
  if (m_connected) {
    m_loggerInterface.Release();
    m_connected = false;
    m_threshold = -1;
    m_originNumber = -1;
    CoUninitialize();
  }
}

void CQvuLoggerQvoLogging::LogMessageW(int /*reserved*/, int level, const OLECHAR* text, const char* origin,
                                       int originNumber) {
  if (!m_loggerInterface) return;
  Send(level, WideBstr(text), origin, originNumber, -1);
}

void CQvuLoggerQvoLogging::LogMessage(int /*reserved*/, int level, const char* text, const char* origin,
                                      int originNumber) {
  if (!m_loggerInterface) return;
  Send(level, NarrowBstr(text), origin, originNumber, 0);
}

void CQvuLoggerQvoLogging::Send(int level, const CBstr& message, const char* origin, int originNumber,
                                int numberWithoutOrigin) {
  const CBstr reserved = WideBstr(OLESTR(""));
  if (origin == nullptr && m_originText.empty()) {
    const CBstr noOrigin = WideBstr(OLESTR(""));
    RaiseOnFailure(m_loggerInterface->Log(reserved.Get(), level, message.Get(), noOrigin.Get(), numberWithoutOrigin),
                   m_loggerInterface.Get(), IID_IQvoLogger);
    return;
  }
  const CBstr originText = NarrowBstr(origin != nullptr ? origin : m_originText.c_str());
  const int number = originNumber != 0 ? originNumber : m_originNumber;
  RaiseOnFailure(m_loggerInterface->Log(reserved.Get(), level, message.Get(), originText.Get(), number),
                 m_loggerInterface.Get(), IID_IQvoLogger);
}

std::ostream& CQvuLoggerQvoLogging::GetStream(int level, const char* origin, int originNumber) {
  // A null category keeps the stored one.
  if (!m_connected && !m_category.empty()) Connect(nullptr, nullptr);
  m_originText = origin != nullptr ? origin : "";
  m_originNumber = originNumber;
  m_stream.m_buffer.m_level = level;
  return m_stream;
}

bool CQvuLoggerQvoLogging::IsEnabledFor(int level) { return m_threshold != -1 && level >= m_threshold; }

HRESULT CQvuLoggerQvoLogging::Connect(const char* category, const char* setupText) {
  if (m_connected) return S_FALSE;
  HRESULT result = CoInitialize(nullptr);
  if (FAILED(result)) return result;
  if (category != nullptr) m_category = category;
  if (setupText != nullptr) m_setupText = setupText;
  if (m_category.empty()) return E_FAIL;

  CComPtr<IQvoLogManager> manager;
  if (SUCCEEDED(CreateRunningObject(CLSID_QvoLogService, IID_IQvoLogManager, manager.ReleaseAndGetVoidAddressOf()))) {
    try {
      ConnectToService(manager.Get());
    } catch (const _com_error&) {
      // The service refused: the attempt ends disconnected, with a companion
      // all the same.
    }
  }
  result = RecreateCompanion();
  manager.Release();
  return result;
}

void CQvuLoggerQvoLogging::ConnectToService(IQvoLogManager* manager) {
  {
    const CBstr setup = m_setupText.empty() ? CBstr() : NarrowBstr(m_setupText.c_str());
    RaiseOnFailure(manager->Setup(setup.Get()), manager, IID_IQvoLogManager);
  }
  VARIANT_BOOL exists = VARIANT_FALSE;
  {
    const CBstr category = NarrowBstr(m_category.c_str());
    RaiseOnFailure(manager->Exists(category.Get(), &exists), manager, IID_IQvoLogManager);
  }
  if (exists == VARIANT_FALSE) return;
  {
    const CBstr category = NarrowBstr(m_category.c_str());
    CComPtr<IQvoLogger> logger;
    RaiseOnFailure(manager->GetLogger(category.Get(), logger.ReleaseAndGetAddressOf()), manager, IID_IQvoLogManager);
    if (!logger) _com_issue_error(E_POINTER);
    m_loggerInterface = std::move(logger);
  }
  LONG threshold = -1;
  RaiseOnFailure(m_loggerInterface->GetLevel(&threshold), m_loggerInterface.Get(), IID_IQvoLogger);
  m_threshold = threshold;
  RecreateCompanion();
  m_connected = true;
}

HRESULT CQvuLoggerQvoLogging::RecreateCompanion() {
  m_companion.Release();
  return CreateRunningObject(CLSID_QvoLoggerCompanion, IID_IQvoLoggerCompanion, m_companion.ReleaseAndGetVoidAddressOf());
}
