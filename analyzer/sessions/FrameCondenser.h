// The one place that reads a decoded frame's attributes for the sessions:
// the attribute names are resolved to identifiers once, through the host's
// schema, and each frame's values are then picked out by identifier.
#pragma once

#include <cstdint>
#include <vector>

#include "analyzer/core/FrameWriter.h"
#include "analyzer/sessions/SessionFrame.h"

namespace qvsessions {

class FrameCondenser {
 public:
  FrameCondenser();

  // Safe to call from several threads at once: it only reads its identifiers.
  void Condense(const qvanalyze::FrameReport& frame, SessionFrame& out) const;

 private:
  // Where an attribute's value goes: most slots keep the last attribute of
  // their kind, the message type and the NAI the first; airlink record
  // types are counted.
  // Those from kMessageType on are taken apart from the others.
  enum Slot : std::uint8_t {
    kIgnored, kCode, kLifetime, kPsi, kImsi, kIdentification, kHomeAddress, kHomeAgent, kPanid, kCanid,
    kMessageType, kNai, kRecordType, kSlots,
  };

  // The slot of each identifier from firstId_ on, resolved once.
  std::int32_t firstId_ = 0;
  std::vector<Slot> slots_;
  std::int32_t a11MessageTypeId_ = -1;
};

}  // namespace qvsessions
