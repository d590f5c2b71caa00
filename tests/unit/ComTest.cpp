#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/ComObject.h"
#include "platform/ComSupport.h"
#include "tests/support/ComEvents.h"

namespace {

constexpr CLSID kTestClass{0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kTestInterface{0x5E6F7A8B, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

// Records its own release into `log`.
class TrackedObject final : public CComObjectBase<IUnknown> {
 public:
  TrackedObject(test::EventLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~TrackedObject() override { log_.Add(name_ + " released"); }

 private:
  void* FindInterface(REFIID) override { return nullptr; }
  test::EventLog& log_;
  std::string name_;
};

class CountingFactory final : public CComObjectBase<IClassFactory> {
 public:
  explicit CountingFactory(test::EventLog& log) : log_(log) {}
  ~CountingFactory() override { log_.Add("factory released"); }

  HRESULT QV_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ++created;
    CComPtr<IUnknown> made;
    made.Attach(new TrackedObject(log_, "object " + std::to_string(created)));
    return made->QueryInterface(iid, object);
  }
  HRESULT QV_CALL LockServer(BOOL) override { return S_OK; }

  int created = 0;

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
  }
  test::EventLog& log_;
};

// Registers a counting factory for kTestClass while it lives.
class TestRegistration {
 public:
  TestRegistration(test::EventLog& log, DWORD contexts, DWORD flags) {
    factory.Attach(new CountingFactory(log));
    result = CoRegisterClassObject(kTestClass, factory.Get(), contexts, flags, &cookie);
  }
  TestRegistration(const TestRegistration&) = delete;
  TestRegistration& operator=(const TestRegistration&) = delete;
  ~TestRegistration() {
    if (SUCCEEDED(result)) CoRevokeClassObject(cookie);
  }

  CComPtr<CountingFactory> factory;
  HRESULT result;
  DWORD cookie = 0;
};

HRESULT Create(DWORD contexts, CComPtr<IUnknown>& object) {
  return CoCreateInstance(kTestClass, nullptr, contexts, IID_IUnknown, object.ReleaseAndGetVoidAddressOf());
}

TEST(Com, ApartmentsCountTheInitialisationsOfEachThread) {
  test::RunOnFreshThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitialize(reinterpret_cast<void*>(1)), E_INVALIDARG);
    // Another thread has an apartment of its own.
    test::RunOnFreshThread([] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
      CoUninitialize();
    });
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "one initialisation is still unbalanced";
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "the thread left its apartment";
    CoUninitialize();
  });
}

TEST(Com, CreationNeedsAnApartmentAndARegisteredClass) {
  test::RunOnFreshThread([] {
    CComPtr<IUnknown> object;
    EXPECT_EQ(Create(CLSCTX_ALL, object), CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(Create(CLSCTX_ALL, object), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
    test::EventLog log;
    {
      const TestRegistration registration(log, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE);
      EXPECT_EQ(Create(CLSCTX_ALL, object), S_OK);
      EXPECT_TRUE(object);
      void* created = nullptr;
      EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &created), E_NOINTERFACE);
      EXPECT_EQ(created, nullptr);
      EXPECT_EQ(CoCreateInstance(kTestClass, object.Get(), CLSCTX_ALL, IID_IUnknown, &created),
                CLASS_E_NOAGGREGATION);
      EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_INVALIDARG);
    }
    // Revoking releases the class object; the objects it made live on.
    EXPECT_EQ(log.Text(), "object 2 released\nfactory released\n");
    object.Release();
    EXPECT_EQ(log.Text(), "object 2 released\nfactory released\nobject 1 released\n");
    CoUninitialize();
  });
}

TEST(Com, RegistrationNeedsAnApartmentAndValidArguments) {
  test::RunOnFreshThread([] {
    test::EventLog log;
    EXPECT_EQ(TestRegistration(log, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE).result, CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(TestRegistration(log, 0, REGCLS_MULTIPLEUSE).result, E_INVALIDARG);
    EXPECT_EQ(TestRegistration(log, CLSCTX_INPROC_SERVER, 7).result, E_INVALIDARG);
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(kTestClass, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(CoRevokeClassObject(12345), CO_E_OBJNOTREG);
    CoUninitialize();
  });
}

TEST(Com, ARegistrationServesTheContextsItNames) {
  struct Case {
    const char* description;
    DWORD registered;
    DWORD flags;
    DWORD requested;
    HRESULT expected;
  };
  const std::vector<Case> cases = {
      {"in-process server for every context", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, S_OK},
      {"in-process handler for every context", CLSCTX_INPROC_HANDLER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, S_OK},
      {"local server for every context", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE, CLSCTX_ALL, S_OK},
      {"in-process server for a local server", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER,
       REGDB_E_CLASSNOTREG},
      {"multiple-use local server also in process", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER,
       S_OK},
      {"separate local server not in process", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE, CLSCTX_INPROC_SERVER,
       REGDB_E_CLASSNOTREG},
      {"in-process handler for an in-process server", CLSCTX_INPROC_HANDLER, REGCLS_MULTIPLEUSE,
       CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
  };
  test::RunOnFreshThread([&cases] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    for (const Case& registration : cases) {
      SCOPED_TRACE(registration.description);
      test::EventLog log;
      const TestRegistration registered(log, registration.registered, registration.flags);
      CComPtr<IUnknown> object;
      EXPECT_EQ(Create(registration.requested, object), registration.expected);
    }
    CoUninitialize();
  });
}

TEST(Com, ASingleUseClassObjectServesOneConnection) {
  test::RunOnFreshThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    test::EventLog log;
    const TestRegistration registration(log, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE);
    CComPtr<IUnknown> first;
    CComPtr<IUnknown> second;
    EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER, first), S_OK);
    EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER, second), REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

TEST(Com, ClassObjectsServeEveryThreadUntilRevoked) {
  test::EventLog log;
  DWORD cookie = 0;
  test::RunOnFreshThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CComPtr<IClassFactory> factory;
    factory.Attach(new CountingFactory(log));
    ASSERT_EQ(CoRegisterClassObject(kTestClass, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    CoUninitialize();
  });
  test::RunOnFreshThread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CComPtr<IUnknown> object;
    EXPECT_EQ(Create(CLSCTX_ALL, object), S_OK);
    void* classObject = nullptr;
    EXPECT_EQ(CoGetClassObject(kTestClass, CLSCTX_ALL, nullptr, IID_IClassFactory, &classObject), S_OK);
    static_cast<IClassFactory*>(classObject)->Release();
    object.Release();
    EXPECT_EQ(log.Text(), "object 1 released\n");
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(log.Text(), "object 1 released\nfactory released\n");
    EXPECT_EQ(Create(CLSCTX_ALL, object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    CoUninitialize();
  });
}

class RunnableObject final : public CComObjectBase<IRunnableObject> {
 public:
  explicit RunnableObject(HRESULT runResult) : runResult_(runResult) {}
  HRESULT QV_CALL GetRunningClass(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT QV_CALL Run(IBindCtx*) override {
    ++runs;
    return runResult_;
  }
  BOOL QV_CALL IsRunning() override { return runs > 0; }
  HRESULT QV_CALL LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT QV_CALL SetContainedObject(BOOL) override { return S_OK; }

  int runs = 0;

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IRunnableObject ? static_cast<IRunnableObject*>(this) : nullptr;
  }
  HRESULT runResult_;
};

TEST(Com, OleRunRunsObjectsThatCanBeRun) {
  CComPtr<RunnableObject> runnable;
  runnable.Attach(new RunnableObject(S_OK));
  EXPECT_EQ(OleRun(runnable.Get()), S_OK);
  EXPECT_EQ(runnable->runs, 1);

  CComPtr<RunnableObject> failing;
  failing.Attach(new RunnableObject(E_UNEXPECTED));
  EXPECT_EQ(OleRun(failing.Get()), E_UNEXPECTED);

  test::EventLog log;
  CComPtr<IUnknown> plain;
  plain.Attach(new TrackedObject(log, "plain"));
  EXPECT_EQ(OleRun(plain.Get()), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(Com, ErrorInfoBelongsToTheThreadAndIsHandedOverOnce) {
  test::RunOnFreshThread([] {
    const CComPtr<IErrorInfo> info = test::NewErrorInfo(kTestInterface);
    EXPECT_EQ(SetErrorInfo(0, info.Get()), S_OK);
    test::RunOnFreshThread([] {
      IErrorInfo* none = nullptr;
      EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
      EXPECT_EQ(none, nullptr);
    });
    CComPtr<IErrorInfo> handed;
    EXPECT_EQ(GetErrorInfo(0, handed.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(handed.Get(), info.Get());
    EXPECT_EQ(GetErrorInfo(0, handed.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(handed);
    // Left behind, it is released when the thread ends.
    EXPECT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  });
}

// Reports error information for kTestInterface only.
class ErrorReportingObject final : public CComObjectBase<ISupportErrorInfo> {
 public:
  HRESULT QV_CALL InterfaceSupportsErrorInfo(REFIID iid) override { return iid == kTestInterface ? S_OK : S_FALSE; }

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_ISupportErrorInfo ? static_cast<ISupportErrorInfo*>(this) : nullptr;
  }
};

TEST(Com, AComErrorCarriesErrorInfoWhenTheObjectReportsItForTheInterface) {
  struct Case {
    const char* description;
    bool reportingObject;
    IID iid;
    bool carriesInfo;
  };
  const Case cases[] = {
      {"reported for the interface", true, kTestInterface, true},
      {"reported for other interfaces only", true, IID_IUnknown, false},
      {"object without error information", false, kTestInterface, false},
  };
  test::RunOnFreshThread([&cases] {
    test::EventLog log;
    for (const Case& raised : cases) {
      SCOPED_TRACE(raised.description);
      CComPtr<IUnknown> object;
      if (raised.reportingObject) {
        object.Attach(static_cast<ISupportErrorInfo*>(new ErrorReportingObject));
      } else {
        object.Attach(new TrackedObject(log, "plain"));
      }
      const CComPtr<IErrorInfo> info = test::NewErrorInfo(kTestInterface);
      SetErrorInfo(0, info.Get());
      try {
        _com_issue_errorex(E_FAIL, object.Get(), raised.iid);
      } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        CComPtr<IErrorInfo> carried;
        carried.Attach(error.ErrorInfo());
        EXPECT_EQ(carried.Get() == info.Get(), raised.carriesInfo);
        // A copy shares the information.
        const _com_error copy = error;
        CComPtr<IErrorInfo> copied;
        copied.Attach(copy.ErrorInfo());
        EXPECT_EQ(copied.Get(), carried.Get());
      }
      SetErrorInfo(0, nullptr);
    }
  });
}

}  // namespace
