#include "platform/Com.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/ComTraceReport.h"

namespace {

// Per-thread COM state: the apartment the thread has joined, counted by its
// unbalanced initialisations, and its error information object.
struct Apartment {
  int initialisations = 0;
  bool multithreaded = false;
};
thread_local Apartment t_apartment;

class ErrorInfoSlot {
 public:
  ErrorInfoSlot() = default;
  ErrorInfoSlot(const ErrorInfoSlot&) = delete;
  ErrorInfoSlot& operator=(const ErrorInfoSlot&) = delete;
  ~ErrorInfoSlot() {
    if (info != nullptr) info->Release();
  }
  IErrorInfo* info = nullptr;
};
thread_local ErrorInfoSlot t_errorInfo;

bool InApartment() noexcept { return t_apartment.initialisations > 0; }

struct ClassRegistration {
  CLSID clsid;
  IUnknown* classObject;  // one reference, held until revoked
  DWORD contexts;
  DWORD flags;
  DWORD cookie;
  bool connected;  // a single-use class object is hidden after its first connection
};

// The process's class objects, shared by every thread.
class ClassTable {
 public:
  DWORD Add(REFCLSID clsid, IUnknown* classObject, DWORD contexts, DWORD flags) {
    classObject->AddRef();
    const std::lock_guard<std::mutex> lock(mutex_);
    const DWORD cookie = nextCookie_++;
    registrations_.push_back(ClassRegistration{clsid, classObject, contexts, flags, cookie, false});
    return cookie;
  }

  // The class object registered under `cookie`, with its reference; nullptr
  // when there is none.
  IUnknown* Remove(DWORD cookie) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
      if (it->cookie != cookie) continue;
      IUnknown* classObject = it->classObject;
      registrations_.erase(it);
      return classObject;
    }
    return nullptr;
  }

  // A new reference to the newest class object of `clsid` that serves one of
  // `contexts`; nullptr when there is none.
  IUnknown* Find(REFCLSID clsid, DWORD contexts) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
      if (it->clsid != clsid || (it->contexts & contexts) == 0) continue;
      if (it->flags == REGCLS_SINGLEUSE && it->connected) continue;
      it->connected = true;
      it->classObject->AddRef();
      return it->classObject;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<ClassRegistration> registrations_;
  DWORD nextCookie_ = 1;
};

ClassTable& Classes() {
  static ClassTable table;
  return table;
}

HRESULT Reported(const char* function, HRESULT result, const CLSID* clsid = nullptr, const IID* iid = nullptr,
                 DWORD contexts = 0) {
  qv_com::ReportComCall(qv_com::ComCall{function, result, clsid, iid, contexts});
  return result;
}

HRESULT JoinApartment(void* reserved, DWORD concurrencyModel) noexcept {
  if (reserved != nullptr) return E_INVALIDARG;
  const bool multithreaded = (concurrencyModel & COINIT_APARTMENTTHREADED) == 0;
  Apartment& apartment = t_apartment;
  if (apartment.initialisations == 0) {
    apartment.multithreaded = multithreaded;
    apartment.initialisations = 1;
    return S_OK;
  }
  if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
  ++apartment.initialisations;
  return S_FALSE;
}

// Registrations for the local server made for many connections serve the
// process itself as well, as an in-process server.
DWORD ServedContexts(DWORD contexts, DWORD flags) noexcept {
  if (flags == REGCLS_MULTIPLEUSE && (contexts & CLSCTX_LOCAL_SERVER) != 0) return contexts | CLSCTX_INPROC_SERVER;
  return contexts;
}

HRESULT FindClassObject(REFCLSID clsid, DWORD contexts, IUnknown** classObject) {
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  *classObject = Classes().Find(clsid, contexts);
  return *classObject != nullptr ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  IUnknown* classObject = nullptr;
  HRESULT result = FindClassObject(clsid, contexts, &classObject);
  if (FAILED(result)) return result;
  IClassFactory* factory = nullptr;
  result = classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  classObject->Release();
  if (FAILED(result)) return result;
  result = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return result;
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void* reserved, DWORD concurrencyModel) {
  return Reported("CoInitializeEx", JoinApartment(reserved, concurrencyModel));
}

HRESULT CoInitialize(void* reserved) {
  return Reported("CoInitialize", JoinApartment(reserved, COINIT_APARTMENTTHREADED));
}

void CoUninitialize() {
  Apartment& apartment = t_apartment;
  if (apartment.initialisations > 0 && --apartment.initialisations == 0) apartment.multithreaded = false;
  Reported("CoUninitialize", S_OK);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD contexts, DWORD flags, DWORD* cookie) {
  if (classObject == nullptr || cookie == nullptr || (contexts & CLSCTX_ALL) == 0 ||
      (flags != REGCLS_SINGLEUSE && flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE)) {
    return Reported("CoRegisterClassObject", E_INVALIDARG, &clsid, nullptr, contexts);
  }
  if (!InApartment()) return Reported("CoRegisterClassObject", CO_E_NOTINITIALIZED, &clsid, nullptr, contexts);
  *cookie = Classes().Add(clsid, classObject, ServedContexts(contexts, flags), flags);
  return Reported("CoRegisterClassObject", S_OK, &clsid, nullptr, contexts);
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* classObject = Classes().Remove(cookie);
  if (classObject == nullptr) return Reported("CoRevokeClassObject", CO_E_OBJNOTREG);
  classObject->Release();
  return Reported("CoRevokeClassObject", S_OK);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD contexts, void* /*serverInfo*/, REFIID iid, void** object) {
  if (object == nullptr) return Reported("CoGetClassObject", E_INVALIDARG, &clsid, &iid, contexts);
  *object = nullptr;
  IUnknown* classObject = nullptr;
  HRESULT result = FindClassObject(clsid, contexts, &classObject);
  if (SUCCEEDED(result)) {
    result = classObject->QueryInterface(iid, object);
    classObject->Release();
  }
  return Reported("CoGetClassObject", result, &clsid, &iid, contexts);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid, void** object) {
  return Reported("CoCreateInstance", CreateInstance(clsid, outer, contexts, iid, object), &clsid, &iid, contexts);
}

HRESULT OleRun(IUnknown* object) {
  if (object == nullptr) return Reported("OleRun", E_INVALIDARG);
  IRunnableObject* runnable = nullptr;
  if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) {
    return Reported("OleRun", S_OK);
  }
  const HRESULT result = runnable->Run(nullptr);
  runnable->Release();
  return Reported("OleRun", result);
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* errorInfo) {
  if (reserved != 0) return Reported("SetErrorInfo", E_INVALIDARG);
  if (errorInfo != nullptr) errorInfo->AddRef();
  IErrorInfo* previous = std::exchange(t_errorInfo.info, errorInfo);
  if (previous != nullptr) previous->Release();
  return Reported("SetErrorInfo", S_OK);
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** errorInfo) {
  if (reserved != 0 || errorInfo == nullptr) return Reported("GetErrorInfo", E_INVALIDARG);
  *errorInfo = std::exchange(t_errorInfo.info, nullptr);
  return Reported("GetErrorInfo", *errorInfo != nullptr ? S_OK : S_FALSE);
}

}  // extern "C"

namespace qv_com {

// This library reports each of its calls itself.
void ObserveComLibrary() {}

}  // namespace qv_com
