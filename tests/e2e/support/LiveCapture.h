// qvo-analyze capturing live on the loopback interface, as the live tests
// start it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/Processes.h"

namespace e2e {

// Moves the calling thread, and so the programs it starts from then on,
// into a network namespace of its own with its loopback interface up, so
// that what it sends and captures on lo meets no other process's traffic.
// False, with `skipReason` set, when this process may not.
bool UseLoopbackOfItsOwn(std::string& skipReason);

// Starts qvo-analyze with `arguments` and -i lo -f `filter`, and waits until
// it is listening; nullptr when it did not start: with `skipReason` set when
// this process may not capture, a failure of the test otherwise.
std::unique_ptr<BackgroundProcess> StartLoopbackCapture(const std::vector<std::string>& arguments,
                                                        const std::string& filter, std::string& skipReason);

}  // namespace e2e
