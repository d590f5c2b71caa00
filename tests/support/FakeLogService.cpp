#include "tests/support/FakeLogService.h"

#include <string>
#include <utility>

#include "host/QvoLogService.h"
#include "platform/ComObject.h"
#include "platform/ComSupport.h"

namespace test {

struct FakeServiceState {
  EventLog& log;
  FakeServiceBehaviour behaviour;
  int companionsCreated = 0;
};

namespace {

// Sets error information for a failing result of an interface's call.
HRESULT Answer(HRESULT result, REFIID iid) {
  if (FAILED(result)) {
    SetErrorInfo(0, NewErrorInfo(iid).Get());
  }
  return result;
}

class FakeLogger final : public CComObjectBase<IQvoLogger, ISupportErrorInfo> {
 public:
  explicit FakeLogger(std::shared_ptr<FakeServiceState> state) : state_(std::move(state)) {}
  ~FakeLogger() override { state_->log.Add("logger released"); }

  HRESULT QV_CALL Log(BSTR reserved, LONG level, BSTR message, BSTR origin, LONG originNumber) override {
    state_->log.Add("Log(" + Quoted(reserved) + ", " + std::to_string(level) + ", " + Quoted(message) + ", " +
                    Quoted(origin) + ", " + std::to_string(originNumber) + ")");
    return Answer(state_->behaviour.logResult, IID_IQvoLogger);
  }
  HRESULT QV_CALL LoggerReserved4() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved5() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved6() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved7() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved8() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved9() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved10() override { return E_NOTIMPL; }
  HRESULT QV_CALL GetLevel(LONG* level) override {
    state_->log.Add("GetLevel");
    *level = state_->behaviour.level;
    return Answer(state_->behaviour.getLevelResult, IID_IQvoLogger);
  }
  HRESULT QV_CALL InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IQvoLogger ? S_OK : S_FALSE; }

 private:
  void* FindInterface(REFIID iid) override {
    if (iid == IID_IQvoLogger) return static_cast<IQvoLogger*>(this);
    if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  std::shared_ptr<FakeServiceState> state_;
};

class FakeManager final : public CComObjectBase<IQvoLogManager, ISupportErrorInfo> {
 public:
  explicit FakeManager(std::shared_ptr<FakeServiceState> state) : state_(std::move(state)) {
    state_->log.Add("service created");
  }
  ~FakeManager() override { state_->log.Add("service released"); }

  HRESULT QV_CALL Setup(BSTR setupText) override {
    state_->log.Add("Setup(" + Quoted(setupText) + ")");
    return Answer(state_->behaviour.setupResult, IID_IQvoLogManager);
  }
  HRESULT QV_CALL ManagerReserved4() override { return E_NOTIMPL; }
  HRESULT QV_CALL GetLogger(BSTR category, IQvoLogger** logger) override {
    state_->log.Add("GetLogger(" + Quoted(category) + ")");
    if (FAILED(state_->behaviour.getLoggerResult)) {
      *logger = nullptr;
      return Answer(state_->behaviour.getLoggerResult, IID_IQvoLogManager);
    }
    *logger = new FakeLogger(state_);
    return S_OK;
  }
  HRESULT QV_CALL ManagerReserved6() override { return E_NOTIMPL; }
  HRESULT QV_CALL Exists(BSTR category, VARIANT_BOOL* exists) override {
    state_->log.Add("Exists(" + Quoted(category) + ")");
    *exists = state_->behaviour.exists;
    return S_OK;
  }
  HRESULT QV_CALL InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == IID_IQvoLogManager ? S_OK : S_FALSE;
  }

 private:
  void* FindInterface(REFIID iid) override {
    if (iid == IID_IQvoLogManager) return static_cast<IQvoLogManager*>(this);
    if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  std::shared_ptr<FakeServiceState> state_;
};

class FakeCompanion final : public CComObjectBase<IQvoLoggerCompanion> {
 public:
  explicit FakeCompanion(std::shared_ptr<FakeServiceState> state)
      : state_(std::move(state)), number_(++state_->companionsCreated) {
    state_->log.Add("companion " + std::to_string(number_) + " created");
  }
  ~FakeCompanion() override { state_->log.Add("companion " + std::to_string(number_) + " released"); }

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IQvoLoggerCompanion ? static_cast<IQvoLoggerCompanion*>(this) : nullptr;
  }

  std::shared_ptr<FakeServiceState> state_;
  int number_;
};

template <typename Object>
class FakeFactory final : public CComObjectBase<IClassFactory> {
 public:
  explicit FakeFactory(std::shared_ptr<FakeServiceState> state) : state_(std::move(state)) {}

  HRESULT QV_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Object* created = new Object(state_);
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
  }
  HRESULT QV_CALL LockServer(BOOL) override { return S_OK; }

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
  }

  std::shared_ptr<FakeServiceState> state_;
};

template <typename Object>
DWORD RegisterFake(REFCLSID clsid, const std::shared_ptr<FakeServiceState>& state) {
  CComPtr<IClassFactory> factory;
  factory.Attach(new FakeFactory<Object>(state));
  DWORD cookie = 0;
  CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  return cookie;
}

}  // namespace

FakeLogService::FakeLogService(EventLog& log, const FakeServiceBehaviour& behaviour, unsigned classes)
    : state_(std::make_shared<FakeServiceState>(FakeServiceState{log, behaviour})) {
  if ((classes & kFakeManagerClass) != 0) managerCookie_ = RegisterFake<FakeManager>(CLSID_QvoLogService, state_);
  if ((classes & kFakeCompanionClass) != 0) {
    companionCookie_ = RegisterFake<FakeCompanion>(CLSID_QvoLoggerCompanion, state_);
  }
}

FakeLogService::~FakeLogService() {
  if (managerCookie_ != 0) CoRevokeClassObject(managerCookie_);
  if (companionCookie_ != 0) CoRevokeClassObject(companionCookie_);
}

}  // namespace test
