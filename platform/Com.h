// The Component Object Model as the plug-in and its hosts use it: identifiers,
// the base interfaces, per-thread apartments, the process's table of class
// objects, object creation, running objects and per-thread error information.
#pragma once

#include <cstdint>

#include "platform/Bstr.h"
#include "platform/Win32.h"

#if defined(_WIN32)
#include <objbase.h>
#include <ole2.h>
#include <oleauto.h>
#else
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);
inline constexpr HRESULT CO_E_OBJNOTREG = MakeHresult(0x800401FBu);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106u);

// Where a class's code may run, as a request or a registration names it.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// The concurrency model a thread joins.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// How a registered class object may be connected to.
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

class IUnknown {
 public:
  virtual HRESULT QV_CALL QueryInterface(REFIID iid, void** object) = 0;  // 0
  virtual ULONG QV_CALL AddRef() = 0;                                      // 1
  virtual ULONG QV_CALL Release() = 0;                                     // 2

 protected:
  ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT QV_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;  // 3
  virtual HRESULT QV_CALL LockServer(BOOL lock) = 0;                                     // 4

 protected:
  ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IBindCtx;

class IRunnableObject : public IUnknown {
 public:
  virtual HRESULT QV_CALL GetRunningClass(CLSID* clsid) = 0;                    // 3
  virtual HRESULT QV_CALL Run(IBindCtx* bindContext) = 0;                        // 4
  virtual BOOL QV_CALL IsRunning() = 0;                                          // 5
  virtual HRESULT QV_CALL LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;     // 6
  virtual HRESULT QV_CALL SetContainedObject(BOOL contained) = 0;               // 7

 protected:
  ~IRunnableObject() = default;
};
inline constexpr IID IID_IRunnableObject{0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT QV_CALL GetGUID(GUID* iid) = 0;               // 3
  virtual HRESULT QV_CALL GetSource(BSTR* source) = 0;          // 4
  virtual HRESULT QV_CALL GetDescription(BSTR* description) = 0;  // 5
  virtual HRESULT QV_CALL GetHelpFile(BSTR* helpFile) = 0;      // 6
  virtual HRESULT QV_CALL GetHelpContext(DWORD* helpContext) = 0;  // 7

 protected:
  ~IErrorInfo() = default;
};
inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

class ISupportErrorInfo : public IUnknown {
 public:
  // S_OK when the object's failures on interface `iid` set error information.
  virtual HRESULT QV_CALL InterfaceSupportsErrorInfo(REFIID iid) = 0;  // 3

 protected:
  ~ISupportErrorInfo() = default;
};
inline constexpr IID IID_ISupportErrorInfo{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

extern "C" {

// Makes the calling thread part of an apartment. The first call of a thread
// returns S_OK, each further call with the same model S_FALSE (every
// successful call wants its CoUninitialize), a call asking for the other
// model RPC_E_CHANGED_MODE. `reserved` must be null.
QVPLATFORM_API HRESULT QV_CALL CoInitializeEx(void* reserved, DWORD concurrencyModel);
// CoInitializeEx with a single-threaded apartment.
QVPLATFORM_API HRESULT QV_CALL CoInitialize(void* reserved);
// Balances one successful CoInitialize(Ex) of the calling thread; the thread
// leaves its apartment with the last one.
QVPLATFORM_API void QV_CALL CoUninitialize();

// Makes `classObject` the class object of `clsid` for every thread of the
// process, in the contexts `contexts`, until it is revoked with the cookie
// stored in `cookie`. A registration for the local-server context with
// REGCLS_MULTIPLEUSE also serves in-process requests. The newest
// registration of a class is found first.
QVPLATFORM_API HRESULT QV_CALL CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD contexts,
                                                     DWORD flags, DWORD* cookie);
QVPLATFORM_API HRESULT QV_CALL CoRevokeClassObject(DWORD cookie);

// The registered class object of `clsid` whose contexts meet `contexts`, as
// interface `iid`.
QVPLATFORM_API HRESULT QV_CALL CoGetClassObject(REFCLSID clsid, DWORD contexts, void* serverInfo, REFIID iid,
                                                void** object);
// A new object of class `clsid`, made by its class factory, as interface
// `iid`. CO_E_NOTINITIALIZED on a thread outside any apartment,
// REGDB_E_CLASSNOTREG when no registration serves `contexts`.
QVPLATFORM_API HRESULT QV_CALL CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid,
                                                void** object);

// Puts `object` into its running state: IRunnableObject::Run's result when the
// object offers that interface, S_OK when it does not.
QVPLATFORM_API HRESULT QV_CALL OleRun(IUnknown* object);

// The calling thread's error information object: SetErrorInfo replaces it
// (null clears it); GetErrorInfo hands it over and clears it, S_FALSE when
// there is none.
QVPLATFORM_API HRESULT QV_CALL SetErrorInfo(DWORD reserved, IErrorInfo* errorInfo);
QVPLATFORM_API HRESULT QV_CALL GetErrorInfo(DWORD reserved, IErrorInfo** errorInfo);

}  // extern "C"
#endif
