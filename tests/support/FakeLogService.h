// Stand-ins for the host's logging service classes that record every call
// made on them, registered through the COM library like the real ones.
#pragma once

#include <memory>

#include "platform/Bstr.h"
#include "platform/Com.h"
#include "tests/support/ComEvents.h"

namespace test {

// What the fake service answers. Failing results are reported with error
// information that the manager and the logger say they support.
struct FakeServiceBehaviour {
  HRESULT setupResult = S_OK;
  VARIANT_BOOL exists = VARIANT_TRUE;
  HRESULT getLoggerResult = S_OK;
  HRESULT getLevelResult = S_OK;
  LONG level = 30000;
  HRESULT logResult = S_OK;
};

enum FakeServiceClasses : unsigned {
  kFakeManagerClass = 1,
  kFakeCompanionClass = 2,
  kFakeServiceClasses = kFakeManagerClass | kFakeCompanionClass,
};

struct FakeServiceState;

// Registers the classes named by `classes` for as long as it lives; the
// calling thread must be in an apartment. Events read, for example,
// "service created", "Setup(null)", "Exists(\"category\")", "GetLevel",
// "Log(\"\", 40000, \"text\", \"\", 0)", "companion 1 created",
// "companion 1 released", "logger released".
class FakeLogService {
 public:
  FakeLogService(EventLog& log, const FakeServiceBehaviour& behaviour, unsigned classes = kFakeServiceClasses);
  FakeLogService(const FakeLogService&) = delete;
  FakeLogService& operator=(const FakeLogService&) = delete;
  ~FakeLogService();

 private:
  std::shared_ptr<FakeServiceState> state_;
  DWORD managerCookie_ = 0;
  DWORD companionCookie_ = 0;
};

}  // namespace test
