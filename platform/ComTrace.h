// What the COM library of this platform shows of itself to tests: every call
// of its functions, as it returns.
#pragma once

#include <cstdint>

#include "platform/Com.h"

namespace qv_com {

struct ComCall {
  const char* function;  // e.g. "CoCreateInstance"
  HRESULT result;        // S_OK for functions without a result
  // For CoCreateInstance and CoGetClassObject: the class, the interface asked
  // for and the class context; null and 0 for the other functions.
  const CLSID* clsid;
  const IID* iid;
  DWORD contexts;
};

using ComCallObserver = void (*)(const ComCall& call, void* context);

// Hands every later call of a COM library function to `observer`, on the
// calling thread, until another observer (or null) is set. On Windows these
// are the calls made by the executable and the libraries loaded from its
// folder at the time an observer is set.
QVPLATFORM_API void SetComCallObserver(ComCallObserver observer, void* context);

// How many COM library functions have been called in this process.
QVPLATFORM_API std::uint64_t ComCallCount();

}  // namespace qv_com
