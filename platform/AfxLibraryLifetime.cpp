// The library start-up and termination. Elsewhere than on Windows this is
// part of the platform library and driven by the lifetime object itself; on
// Windows it is compiled into the library that owns the application object,
// whose DllMain drives it: the C runtime builds the library's static objects
// before DllMain sees the process attach, and destroys them only after
// DllMain has seen the detach.
#include "platform/Afx.h"

#if defined(_WIN32)
namespace {

// The lifetime object of this library, once its static objects are built.
CAfxLibraryLifetime* g_libraryLifetime = nullptr;

}  // namespace

CAfxLibraryLifetime::CAfxLibraryLifetime(CWinApp& app) : m_app(app) { g_libraryLifetime = this; }

CAfxLibraryLifetime::~CAfxLibraryLifetime() { g_libraryLifetime = nullptr; }

// Loading fails, as the framework's own start-up has it, when the
// application's initialisation does.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*library*/, DWORD reason, LPVOID /*reserved*/) {
  if (g_libraryLifetime == nullptr) return TRUE;
  if (reason == DLL_PROCESS_ATTACH) {
    g_libraryLifetime->Start();
    return g_libraryLifetime->Initialised() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) g_libraryLifetime->Finish();
  return TRUE;
}
#else
CAfxLibraryLifetime::CAfxLibraryLifetime(CWinApp& app) : m_app(app) { Start(); }

CAfxLibraryLifetime::~CAfxLibraryLifetime() { Finish(); }
#endif

void CAfxLibraryLifetime::Start() { m_initialised = m_app.InitInstance() != FALSE; }

void CAfxLibraryLifetime::Finish() {
  if (m_initialised) m_app.ExitInstance();
  m_initialised = false;
}
