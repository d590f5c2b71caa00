// The one place that reads a decoded frame's attributes for the sessions:
// the attribute names are resolved to identifiers once, through the host's
// schema, and each frame's values are then picked out by identifier, from
// the recorded attributes or, where nothing else reads them, as the decoder
// reports them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/plugin/DecodedFrame.h"
#include "analyzer/sessions/SessionFrame.h"

namespace qvsessions {

class FrameCondenser {
 public:
  FrameCondenser();

  // Safe to call from several threads at once: it only reads its identifiers.
  void Condense(const qvanalyze::DecodedFrame& frame, SessionFrame& out) const;
  // A sink for a decoder whose frames are condensed and not recorded; it
  // keeps its own copy of the identifiers.
  std::unique_ptr<qvanalyze::FrameValueSink> NewValueSink() const;

  // Where an attribute's value goes: most slots keep the last attribute of
  // their kind, the message type and the NAI the first; airlink record
  // types are counted.
  // Those from kMessageType on are taken apart from the others.
  enum Slot : std::uint8_t {
    kIgnored, kCode, kLifetime, kPsi, kImsi, kIdentification, kHomeAddress, kHomeAgent, kPanid, kCanid,
    kMessageType, kNai, kRecordType, kSlots,
  };

  // The slot of each identifier, resolved once.
  struct SlotTable {
    std::int32_t firstId = 0;  // of slots[0]
    std::vector<Slot> slots;   // the last one kIgnored, for every identifier outside
    std::size_t lastIndex = 0;
    std::int32_t a11MessageTypeId = -1;

    Slot Of(std::int32_t id) const noexcept {
      // An identifier outside the table reads its last entry.
      const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(id) - firstId);
      return slots.data()[std::min(index, lastIndex)];
    }
  };

 private:
  SlotTable table_;
};

}  // namespace qvsessions
