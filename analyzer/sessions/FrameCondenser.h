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
  // What an attribute sets in the record.
  enum class Field : std::uint8_t {
    None, A11MessageType, MobileIpMessageType, Code, Lifetime, Psi, Imsi, Identification, HomeAddress, HomeAgent,
    RecordType, Panid, Canid, Nai,
  };
  void Apply(Field field, const qvanalyze::RecordedAttribute& attribute, const qvanalyze::DecodedPayload& decoded,
             SessionFrame& out) const;

  // The field of each identifier from firstId_ on, resolved once.
  std::int32_t firstId_ = 0;
  std::vector<Field> fields_;
};

}  // namespace qvsessions
