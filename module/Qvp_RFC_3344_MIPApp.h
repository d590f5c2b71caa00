// The plug-in's application object and its one-time start-up.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/Afx.h"

class Qvp_RFC_3344_MIPApp final : public CWinApp {
 public:
  Qvp_RFC_3344_MIPApp() noexcept : CWinApp(nullptr) {}

  // Connects the module's logger on the first call, whatever comes of it;
  // calls that overlap the first wait for it, later ones cost one check of
  // m_bStarted. Returns true.
  bool EnsureStarted() noexcept;

  std::atomic<bool> m_bStarted{false};

 private:
  std::mutex m_startLock;
};
