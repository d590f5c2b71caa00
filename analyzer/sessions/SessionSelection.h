// The sessions --subscriber and --psi select: the frames shown, the table,
// the JSON Lines and the report hold those only.
//
// A subscriber is an IMSI or an NAI. An IMSI is given by its digits and
// matched as the number they make, as -Y imsi == matches it: leading zeros
// may be left out or given. Any other text is an NAI, matched byte for
// byte. A PSI is a number in decimal or, after 0x, hexadecimal, as -Y
// psi == takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/sessions/Session.h"

namespace qvsessions {

// Throw AnalyzerError (status 2) naming `option` for a value empty or
// malformed.
void CheckSubscriber(std::string_view option, std::string_view subscriber);
std::uint32_t ParsePsi(std::string_view option, std::string_view psi);

class SessionSelection {
 public:
  SessionSelection() = default;
  // Values that CheckSubscriber accepts.
  SessionSelection(const std::vector<std::string>& subscribers, std::vector<std::uint32_t> psis);

  bool Empty() const noexcept { return imsis_.empty() && nais_.empty() && psis_.empty(); }
  // From what its first frame gave it: its PSI, its IMSI, its NAI.
  bool Selects(const Session& session) const;

 private:
  struct Nai {
    std::string kept;  // its first kNaiKept bytes, as a session keeps them
    std::uint64_t hash = 0;
  };
  std::vector<std::uint64_t> imsis_;
  std::vector<Nai> nais_;
  std::vector<std::uint32_t> psis_;
};

}  // namespace qvsessions
