// One payload of each message kind the benchmarks decode, built byte by byte
// from the Mobile IPv4 (RFC 3344, 2794, 3012) and 3GPP2 A11 message layouts.
#pragma once

#include <vector>

#include "platform/Types.h"

namespace bench {

using Bytes = std::vector<BYTE>;

// A11 Registration Request: Session Specific, 3GPP2 vendor-specific
// accounting (record type, BSID, service option, active connection time)
// and Mobile-Home Authentication extensions.
Bytes A11RegistrationRequest();
// A11 Registration Reply: Session Specific and Mobile-Home Authentication.
Bytes A11RegistrationReply();
// A11 Registration Update: Session Specific and Registration Update Authentication.
Bytes A11RegistrationUpdate();
// A11 Registration Acknowledge: Session Specific and Registration Update Authentication.
Bytes A11RegistrationAck();
// Mobile IP Registration Request: Mobile Node NAI, MN-FA Challenge and MN-AAA Authentication.
Bytes MobileIpRegistrationRequest();

}  // namespace bench
