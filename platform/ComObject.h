// Reference counting and QueryInterface for a class that implements COM
// interfaces, so that the class itself only says which interface an IID
// names. Objects are created with one reference, which the creator owns.
#pragma once

#include <atomic>

#include "platform/Com.h"

template <typename FirstInterface, typename... MoreInterfaces>
class CComObjectBase : public FirstInterface, public MoreInterfaces... {
 public:
  CComObjectBase(const CComObjectBase&) = delete;
  CComObjectBase& operator=(const CComObjectBase&) = delete;

  HRESULT QV_CALL QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = iid == IID_IUnknown ? static_cast<FirstInterface*>(this) : FindInterface(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG QV_CALL AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG QV_CALL Release() override {
    const ULONG remaining = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

 protected:
  CComObjectBase() = default;
  virtual ~CComObjectBase() = default;

  // The object as the interface `iid` names (IUnknown aside), or nullptr
  // when it offers none such.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  std::atomic<ULONG> m_references{1};
};
