// The COM library of Windows reports nothing of itself, so the calls that the
// project's own modules make into it are seen where they leave those modules:
// the entries of their import address tables that lead to a traced function
// are redirected through a function that calls it and reports the call.
// The project's modules are the executable and the libraries loaded from its
// folder; system libraries are left alone, so that the calls they make among
// themselves are not reported.
#include <mutex>
#include <string>

#include "platform/Com.h"
#include "platform/ComTraceReport.h"

// After the system's basic headers, which it needs but does not include.
#include <tlhelp32.h>

namespace {

HRESULT Reported(const char* function, HRESULT result, const CLSID* clsid = nullptr, const IID* iid = nullptr,
                 DWORD contexts = 0) {
  qv_com::ReportComCall(qv_com::ComCall{function, result, clsid, iid, contexts});
  return result;
}

// The traced functions themselves, taken before any table is redirected.
struct ComLibrary {
  decltype(&::CoInitialize) coInitialize = &::CoInitialize;
  decltype(&::CoInitializeEx) coInitializeEx = &::CoInitializeEx;
  decltype(&::CoUninitialize) coUninitialize = &::CoUninitialize;
  decltype(&::CoRegisterClassObject) coRegisterClassObject = &::CoRegisterClassObject;
  decltype(&::CoRevokeClassObject) coRevokeClassObject = &::CoRevokeClassObject;
  decltype(&::CoGetClassObject) coGetClassObject = &::CoGetClassObject;
  decltype(&::CoCreateInstance) coCreateInstance = &::CoCreateInstance;
  decltype(&::OleRun) oleRun = &::OleRun;
  decltype(&::SetErrorInfo) setErrorInfo = &::SetErrorInfo;
  decltype(&::GetErrorInfo) getErrorInfo = &::GetErrorInfo;
};

const ComLibrary& Library() {
  static const ComLibrary library;
  return library;
}

HRESULT WINAPI TracedCoInitialize(LPVOID reserved) {
  return Reported("CoInitialize", Library().coInitialize(reserved));
}

HRESULT WINAPI TracedCoInitializeEx(LPVOID reserved, DWORD concurrencyModel) {
  return Reported("CoInitializeEx", Library().coInitializeEx(reserved, concurrencyModel));
}

void WINAPI TracedCoUninitialize() {
  Library().coUninitialize();
  Reported("CoUninitialize", S_OK);
}

HRESULT WINAPI TracedCoRegisterClassObject(REFCLSID clsid, LPUNKNOWN classObject, DWORD contexts, DWORD flags,
                                           LPDWORD cookie) {
  return Reported("CoRegisterClassObject",
                  Library().coRegisterClassObject(clsid, classObject, contexts, flags, cookie), &clsid, nullptr,
                  contexts);
}

HRESULT WINAPI TracedCoRevokeClassObject(DWORD cookie) {
  return Reported("CoRevokeClassObject", Library().coRevokeClassObject(cookie));
}

HRESULT WINAPI TracedCoGetClassObject(REFCLSID clsid, DWORD contexts, LPVOID serverInfo, REFIID iid,
                                      LPVOID* object) {
  return Reported("CoGetClassObject",
                  Library().coGetClassObject(clsid, contexts, static_cast<COSERVERINFO*>(serverInfo), iid, object),
                  &clsid, &iid, contexts);
}

HRESULT WINAPI TracedCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD contexts, REFIID iid, LPVOID* object) {
  return Reported("CoCreateInstance", Library().coCreateInstance(clsid, outer, contexts, iid, object), &clsid, &iid,
                  contexts);
}

HRESULT WINAPI TracedOleRun(LPUNKNOWN object) { return Reported("OleRun", Library().oleRun(object)); }

HRESULT WINAPI TracedSetErrorInfo(ULONG reserved, IErrorInfo* errorInfo) {
  return Reported("SetErrorInfo", Library().setErrorInfo(reserved, errorInfo));
}

HRESULT WINAPI TracedGetErrorInfo(ULONG reserved, IErrorInfo** errorInfo) {
  return Reported("GetErrorInfo", Library().getErrorInfo(reserved, errorInfo));
}

struct Redirection {
  const void* function;
  const void* traced;
};

template <typename Function>
Redirection Redirect(Function function, Function traced) {
  return Redirection{reinterpret_cast<const void*>(function), reinterpret_cast<const void*>(traced)};
}

// The traced function for an import table entry, or nullptr.
const void* TracedFor(const void* entry) {
  const ComLibrary& library = Library();
  const Redirection redirections[] = {
      Redirect(library.coInitialize, &TracedCoInitialize),
      Redirect(library.coInitializeEx, &TracedCoInitializeEx),
      Redirect(library.coUninitialize, &TracedCoUninitialize),
      Redirect(library.coRegisterClassObject, &TracedCoRegisterClassObject),
      Redirect(library.coRevokeClassObject, &TracedCoRevokeClassObject),
      Redirect(library.coGetClassObject, &TracedCoGetClassObject),
      Redirect(library.coCreateInstance, &TracedCoCreateInstance),
      Redirect(library.oleRun, &TracedOleRun),
      Redirect(library.setErrorInfo, &TracedSetErrorInfo),
      Redirect(library.getErrorInfo, &TracedGetErrorInfo),
  };
  for (const Redirection& redirection : redirections) {
    if (redirection.function == entry) return redirection.traced;
  }
  return nullptr;
}

template <typename T>
T* AtOffset(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

void RedirectImports(HMODULE module) {
  const auto* dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* ntHeaders = AtOffset<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dosHeader->e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports = ntHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (const auto* library = AtOffset<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
       library->Name != 0; ++library) {
    for (auto* entry = AtOffset<IMAGE_THUNK_DATA>(module, library->FirstThunk); entry->u1.Function != 0; ++entry) {
      const void* traced = TracedFor(reinterpret_cast<const void*>(entry->u1.Function));
      if (traced == nullptr) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &protection)) continue;
      entry->u1.Function = reinterpret_cast<decltype(entry->u1.Function)>(traced);
      VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, protection, &protection);
    }
  }
}

std::wstring FolderOf(const wchar_t* path) {
  const std::wstring file(path);
  return file.substr(0, file.find_last_of(L"\\/") + 1);
}

// The module that holds this code: its own table leads to the functions
// themselves, which the traced functions call.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

namespace qv_com {

void ObserveComLibrary() {
  static std::mutex redirecting;
  const std::lock_guard<std::mutex> lock(redirecting);
  Library();
  wchar_t executable[MAX_PATH];
  if (GetModuleFileNameW(nullptr, executable, MAX_PATH) == 0) return;
  const std::wstring projectFolder = FolderOf(executable);
  const HMODULE self = ThisModule();

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) return;
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
    if (module.hModule != self && FolderOf(module.szExePath) == projectFolder) RedirectImports(module.hModule);
  }
  CloseHandle(snapshot);
}

}  // namespace qv_com
