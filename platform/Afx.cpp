#include "platform/Afx.h"

CObject::~CObject() = default;

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return 0; }

BOOL CWinApp::InitInstance() { return TRUE; }

CAfxLibraryLifetime::CAfxLibraryLifetime(CWinApp& app) : m_app(app), m_initialised(app.InitInstance() != FALSE) {}

CAfxLibraryLifetime::~CAfxLibraryLifetime() {
  if (m_initialised) m_app.ExitInstance();
}
