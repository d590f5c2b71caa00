// Extensions, as they stand in a registration message's chain, that the
// chain's tests and the decoding properties both decode.
#pragma once

#include <vector>

#include "tests/support/HostFakes.h"

namespace test {

// Mobile-Home Authentication: SPI 01 02 03 04, authenticator 0a ff.
inline const std::vector<BYTE> kMobileHome = {32, 6, 0x01, 0x02, 0x03, 0x04, 0x0A, 0xFF};
// Generalized Mobile IP Authentication, subtype 1 (MN-AAA): Length 6, SPI
// 11 12 13 14, authenticator 01 ab.
inline const std::vector<BYTE> kMnAaa = {36, 1, 0, 6, 0x11, 0x12, 0x13, 0x14, 0x01, 0xAB};
// Registration Update Authentication: SPI 31 32 33 34, authenticator 01 ab.
inline const std::vector<BYTE> kUpdateAuthentication = {40, 6, 0x31, 0x32, 0x33, 0x34, 0x01, 0xAB};
// Mobile Node NAI "alice".
inline const std::vector<BYTE> kNai = {131, 5, 'a', 'l', 'i', 'c', 'e'};
// MN-FA Challenge "A", a zero byte, "B": the text ends at the zero byte.
inline const std::vector<BYTE> kChallenge = {132, 3, 0x41, 0x00, 0x42};
// Session Specific, Length 21: protocol type 0x8881, key 00 00 00 01, six
// further fixed bytes and an 8-byte MSID.
inline const std::vector<BYTE> kSession = {39,   21,   0x88, 0x81, 0,    0,    0,    1,    0x11, 0x22, 0x33, 0x44,
                                           0x55, 0x66, 8,    0x0E, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};

}  // namespace test
