// The one place that reads a decoded frame's attributes for the sessions:
// the attribute names are resolved to identifiers once, through the host's
// schema, and each frame's values are then picked out by identifier, from
// the recorded attributes (FrameCondenser) or, where nothing else reads
// them, as the decoder reports them (CondensingSink).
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

  // From the frame's recorded attributes. Safe to call from several
  // threads at once: it only reads its identifiers.
  void Condense(const qvanalyze::DecodedFrame& frame, SessionFrame& out) const;

  // Where an attribute's value goes: most slots keep the last attribute of
  // their kind, the message type and the NAI the first; airlink record
  // types are counted.
  // Those from kMessageType on are taken apart from the others.
  enum Slot : std::uint8_t {
    kIgnored, kCode, kLifetime, kPsi, kImsi, kIdentification, kHomeAddress, kHomeAgent, kPanid, kCanid,
    kServiceOption, kMessageType, kNai, kRecordType, kSlots,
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
  friend class CondensingSink;
  SlotTable table_;
};

// A sink the decoder reports a frame's values to as they come, for a run in
// which nothing but the sessions reads attributes: it keeps only what the
// sessions read, and answers as the recording sink does. One per thread
// that decodes.
class CondensingSink final : public qvanalyze::ValuesAs<CondensingSink, qvanalyze::FrameValueSink> {
 public:
  explicit CondensingSink(const FrameCondenser& condenser);
  ~CondensingSink() override;
  CondensingSink(const CondensingSink&) = delete;
  CondensingSink& operator=(const CondensingSink&) = delete;

  void StartFrame() noexcept override;
  HRESULT TakeString(std::int32_t id, const char* value) noexcept;
  HRESULT TakeBits(std::int32_t id, qvanalyze::SinkOperation, std::uint64_t bits) noexcept;

  // What the values of the frame last decoded set, in the frame's place.
  void Condense(const qvanalyze::DecodedFrame& frame, SessionFrame& out) const;

 private:
  class Slots;

  const FrameCondenser::SlotTable table_;
  const std::unique_ptr<Slots> slots_;
};

}  // namespace qvsessions
