// The one place that reads a decoded frame's attributes for the sessions:
// the attribute names are resolved to identifiers once, through the host's
// schema, and each frame's values are then picked out by identifier.
#pragma once

#include <cstdint>

#include "analyzer/core/FrameWriter.h"
#include "analyzer/sessions/SessionFrame.h"

namespace qvsessions {

class FrameCondenser {
 public:
  FrameCondenser();

  // Safe to call from several threads at once: it only reads its identifiers.
  void Condense(const qvanalyze::FrameReport& frame, SessionFrame& out) const;

 private:
  struct Identifiers {
    std::int32_t a11MessageType, mipMessageType;
    std::int32_t a11ReplyCode, mipReplyCode, a11UpdateStatus;
    std::int32_t a11Lifetime, mipLifetime;
    std::int32_t psi, imsi, identification, homeAddress, homeAgent;
    std::int32_t recordType, panid, canid, nai;
  };
  Identifiers ids_;
};

}  // namespace qvsessions
