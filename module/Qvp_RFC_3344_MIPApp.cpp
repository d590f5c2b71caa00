#include "module/Qvp_RFC_3344_MIPApp.h"

#include <system_error>

#include "module/ModuleStatics.h"

bool Qvp_RFC_3344_MIPApp::EnsureStarted() noexcept {
  if (m_bStarted.load(std::memory_order_acquire)) return true;
  try {
    const std::lock_guard<std::mutex> lock(m_startLock);
    if (m_bStarted.load(std::memory_order_relaxed)) return true;
    // The logger is connected here and never written to: hosts see the
    // plug-in's category registered with their logging service at first use,
    // and keep that behaviour. The plug-in works the same without the
    // service, so neither the result nor a failure matters; the logger keeps
    // the category it was built with.
    try {
      g_logger.Connect(nullptr, nullptr);
    } catch (...) {
    }
    m_bStarted.store(true, std::memory_order_release);
  } catch (const std::system_error&) {
    // The lock could not be taken: a later call starts up instead.
  }
  return true;
}
