/*
 * Prepares an isolated loopback and starts the analyzer capturing on it. Both functions separate a
 * lack of privilege, told through skipReason, from a real fault, recorded as a test failure, so a
 * caller that gets false or nullptr with no reason set has already failed. UseLoopbackOfItsOwn has
 * to run first, on the thread that later starts the programs.
 */
#include "tests/e2e/support/LiveCapture.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tests/e2e/support/Paths.h"

namespace e2e {

bool UseLoopbackOfItsOwn(std::string& skipReason) {
  if (unshare(CLONE_NEWNET) != 0) {
    skipReason = std::string("no network namespace of its own: ") + std::strerror(errno);
    return false;
  }
  // Made after unshare, because a socket belongs to the namespace in which it was created.
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
  }
  // Saved before close, which may overwrite errno.
  const int cause = errno;
  if (control >= 0) close(control);
  if (!up) ADD_FAILURE() << "lo of the new network namespace not brought up: " << std::strerror(cause);
  return up;
}

std::unique_ptr<BackgroundProcess> StartLoopbackCapture(const std::vector<std::string>& arguments,
                                                        const std::string& filter, std::string& skipReason) {
  std::vector<std::string> all = arguments;
  all.insert(all.end(), {"-i", "lo", "-f", filter});
  auto analyzer = std::make_unique<BackgroundProcess>(Analyzer(), all);
  // The wait also ends when the analyzer closes its standard error, so an early exit does not cost
  // ten seconds.
  if (analyzer->WaitForError("listening on lo", std::chrono::seconds(10))) return analyzer;
  const ProcessResult failed = analyzer->Finish(std::chrono::seconds(5));
  // Without its first letter the word matches both "Permission" and "permission".
  if (failed.err.find("ermission") != std::string::npos || failed.err.find("not permitted") != std::string::npos) {
    skipReason = "no permission to capture on lo: " + failed.err;
  } else {
    ADD_FAILURE() << "the analyzer did not start capturing: " << failed.err;
  }
  return nullptr;
}

}  // namespace e2e
