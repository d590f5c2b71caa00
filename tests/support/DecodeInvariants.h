// One decode of a fuzz-style input, checked against what every host may rely
// on. The first byte chooses the ports, the decode operation, text on or off
// and the byte count; the rest is the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

// Empty when every invariant holds, else what broke.
std::string DecodeAndCheckInvariants(const std::uint8_t* data, std::size_t size);

}  // namespace test
