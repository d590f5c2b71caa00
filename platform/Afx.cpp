#include "platform/Afx.h"

CObject::~CObject() = default;

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return 0; }

BOOL CWinApp::InitInstance() { return TRUE; }
