#include "platform/ComSupport.h"

_com_error::_com_error(HRESULT result, IErrorInfo* errorInfo, bool addRef) noexcept
    : m_result(result), m_errorInfo(errorInfo) {
  if (m_errorInfo != nullptr && addRef) m_errorInfo->AddRef();
}

_com_error::_com_error(const _com_error& other) noexcept : m_result(other.m_result), m_errorInfo(other.m_errorInfo) {
  if (m_errorInfo != nullptr) m_errorInfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other) noexcept {
  if (this != &other) {
    if (other.m_errorInfo != nullptr) other.m_errorInfo->AddRef();
    if (m_errorInfo != nullptr) m_errorInfo->Release();
    m_result = other.m_result;
    m_errorInfo = other.m_errorInfo;
  }
  return *this;
}

_com_error::~_com_error() {
  if (m_errorInfo != nullptr) m_errorInfo->Release();
}

IErrorInfo* _com_error::ErrorInfo() const noexcept {
  if (m_errorInfo != nullptr) m_errorInfo->AddRef();
  return m_errorInfo;
}

void QV_CALL _com_issue_error(HRESULT result) { throw _com_error(result); }

void QV_CALL _com_issue_errorex(HRESULT result, IUnknown* object, REFIID iid) {
  IErrorInfo* errorInfo = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (object != nullptr &&
      SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    if (support->InterfaceSupportsErrorInfo(iid) == S_OK && GetErrorInfo(0, &errorInfo) != S_OK) errorInfo = nullptr;
    support->Release();
  }
  throw _com_error(result, errorInfo);
}

namespace _com_util {

BSTR QV_CALL ConvertStringToBSTR(const char* text) {
  if (text == nullptr) return nullptr;
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) _com_issue_error(E_OUTOFMEMORY);
  // The count includes the terminating NUL, which the BSTR supplies itself.
  BSTR converted = SysAllocStringLen(nullptr, static_cast<UINT>(units - 1));
  if (converted == nullptr) _com_issue_error(E_OUTOFMEMORY);
  MultiByteToWideChar(CP_ACP, 0, text, -1, converted, units);
  return converted;
}

}  // namespace _com_util
