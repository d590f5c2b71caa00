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

// The framework's part in loading and unloading a library that owns an
// application object: constructed after the library's other static objects,
// it runs the application's initialisation; destroyed before them, it runs
// the application's exit when the initialisation succeeded.
class QVPLATFORM_API CAfxLibraryLifetime {
 public:
  explicit CAfxLibraryLifetime(CWinApp& app);
  CAfxLibraryLifetime(const CAfxLibraryLifetime&) = delete;
  CAfxLibraryLifetime& operator=(const CAfxLibraryLifetime&) = delete;
  ~CAfxLibraryLifetime();

  bool Initialised() const noexcept { return m_initialised; }

 private:
  CWinApp& m_app;
  bool m_initialised;
};
