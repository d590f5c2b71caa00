// The COM support classes: the COM error exception, counted interface
// references and owned BSTRs.
#pragma once

#include <utility>

#include "platform/Bstr.h"
#include "platform/Com.h"

// On Windows the COM support functions are linked into each module, as the
// compiler's COM support library is, so that no exception crosses from one
// module into another; elsewhere they are part of the platform library.
#if defined(_WIN32)
#define QV_COMSUPPORT_API
#else
#define QV_COMSUPPORT_API QVPLATFORM_API
#endif

// A failed COM call as an exception: its HRESULT and, when the failing object
// reported it, the thread's error information object.
class QV_COMSUPPORT_API _com_error {
 public:
  // Takes over the reference `errorInfo` carries, or adds one when `addRef`.
  explicit _com_error(HRESULT result, IErrorInfo* errorInfo = nullptr, bool addRef = false) noexcept;
  _com_error(const _com_error& other) noexcept;
  _com_error& operator=(const _com_error& other) noexcept;
  virtual ~_com_error();

  HRESULT Error() const noexcept { return m_result; }
  // The error information object with a new reference for the caller, or
  // nullptr when there is none.
  IErrorInfo* ErrorInfo() const noexcept;

 private:
  HRESULT m_result;
  IErrorInfo* m_errorInfo;
};

// Raises `result` as a _com_error.
[[noreturn]] QV_COMSUPPORT_API void QV_CALL _com_issue_error(HRESULT result);
// Raises `result` as a _com_error that carries the thread's error information
// when `object` says, through ISupportErrorInfo, that it reports error
// information for interface `iid`.
[[noreturn]] QV_COMSUPPORT_API void QV_CALL _com_issue_errorex(HRESULT result, IUnknown* object, REFIID iid);

namespace _com_util {
// `text` in UTF-16, converted through the ANSI code page, as a new BSTR the
// caller frees; nullptr for a null `text`. Raises E_OUTOFMEMORY when no
// storage is to be had.
QV_COMSUPPORT_API BSTR QV_CALL ConvertStringToBSTR(const char* text);
}  // namespace _com_util

// One counted reference to a COM interface, released when it goes.
template <typename T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  CComPtr(const CComPtr&) = delete;
  CComPtr& operator=(const CComPtr&) = delete;
  CComPtr(CComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != &other) {
      Release();
      m_pointer = std::exchange(other.m_pointer, nullptr);
    }
    return *this;
  }
  ~CComPtr() { Release(); }

  T* Get() const noexcept { return m_pointer; }
  T* operator->() const noexcept { return m_pointer; }
  explicit operator bool() const noexcept { return m_pointer != nullptr; }

  // Releases the reference held, if any; the pointer is forgotten first so
  // that whatever the release sets off finds the reference gone.
  void Release() noexcept {
    if (T* released = std::exchange(m_pointer, nullptr)) released->Release();
  }
  // Takes over a reference the caller owns, after the one held is released.
  void Attach(T* owned) noexcept {
    Release();
    m_pointer = owned;
  }
  // Forgets the reference without releasing it and hands it to the caller.
  T* Detach() noexcept { return std::exchange(m_pointer, nullptr); }
  // Where a call may store a new reference, after the one held is released.
  T** ReleaseAndGetAddressOf() noexcept {
    Release();
    return &m_pointer;
  }
  void** ReleaseAndGetVoidAddressOf() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

 private:
  T* m_pointer = nullptr;
};

// One BSTR, freed when it goes.
class CBstr {
 public:
  CBstr() noexcept = default;
  explicit CBstr(BSTR owned) noexcept : m_text(owned) {}
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  CBstr(CBstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
  CBstr& operator=(CBstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(m_text);
      m_text = std::exchange(other.m_text, nullptr);
    }
    return *this;
  }
  ~CBstr() { SysFreeString(m_text); }

  BSTR Get() const noexcept { return m_text; }

 private:
  BSTR m_text = nullptr;
};
