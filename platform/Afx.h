// The application framework's classes that a shared-library plug-in uses:
// the base classes of its one application object, and the library start-up
// and termination that run the application's initialisation and exit.
#pragma once

#include "platform/Win32.h"

class QVPLATFORM_API CObject {
 public:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
  virtual ~CObject();

 protected:
  CObject() = default;
};

class QVPLATFORM_API CCmdTarget : public CObject {};

class QVPLATFORM_API CWinThread : public CCmdTarget {
 public:
  // A thread does nothing of its own: its classes say what it initialises.
  virtual BOOL InitInstance();
  virtual int ExitInstance();
};

class QVPLATFORM_API CWinApp : public CWinThread {
 public:
  explicit CWinApp(const char* appName = nullptr) noexcept : m_pszAppName(appName) {}

  BOOL InitInstance() override;

  const char* m_pszAppName;
};

// On Windows the library start-up is the DllMain of the library itself, so
// it is compiled into each library that owns an application object.
#if defined(_WIN32)
#define QV_AFX_LIBRARY_API
#else
#define QV_AFX_LIBRARY_API QVPLATFORM_API
#endif

// The framework's part in loading and unloading a library that owns an
// application object, defined after the library's other static objects: once
// they are built, the application's initialisation runs; before they are
// destroyed, its exit runs when the initialisation succeeded. On Windows the
// library's DllMain runs both, at process attach and detach; elsewhere this
// object's construction and destruction do.
class QV_AFX_LIBRARY_API CAfxLibraryLifetime {
 public:
  explicit CAfxLibraryLifetime(CWinApp& app);
  CAfxLibraryLifetime(const CAfxLibraryLifetime&) = delete;
  CAfxLibraryLifetime& operator=(const CAfxLibraryLifetime&) = delete;
  ~CAfxLibraryLifetime();

  // The application's initialisation, and its exit after a successful one.
  void Start();
  void Finish();

  bool Initialised() const noexcept { return m_initialised; }

 private:
  CWinApp& m_app;
  bool m_initialised = false;
};
