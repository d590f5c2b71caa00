// The payloads of the hostile capture: every class of broken message the
// decoders guard against, one datagram each.
#pragma once

#include <vector>

#include "tools/capture_generator/ByteWriter.h"

namespace qvgen {

struct HostilePayload {
  bool a11;  // sent on the A11 port, else on the Mobile IP port
  Bytes payload;
};

std::vector<HostilePayload> HostilePayloads();

}  // namespace qvgen
