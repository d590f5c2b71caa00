// The module's tables of registration status codes.
//
// Each entry pairs an 8-bit code with its label. A code's position in its
// table is the first entry with that code, counted from 0; a code that no
// entry holds gets position 0, the table's fallback entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct StatusEntry {
  std::uint8_t code;
  const char* label;
};

// Registration Acknowledge statuses. The Acknowledge's status text is the
// host's formatting of the position, so the order of the entries matters.
inline constexpr StatusEntry kUpdateStatuses[] = {
    {255, "Status Unknown"},
    {0, "Update Accepted"},
    {128, "Update Denied - reason unspecified"},
    {129, "Update Denied - administratively prohibited"},
    {131, "Update Denied - sending node failed authentication"},
    {133, "Update Denied - identification mismatch"},
    {134, "Update Denied - poorly formed registration update"},
};

// A11 registration reply codes, laid out like the update statuses. The
// Reply's own text is the host's formatting of the raw code, so decoding does
// not consult this table; it is here for callers that label or count reply
// codes by the module's own list.
inline constexpr StatusEntry kRegistrationReplies[] = {
    {255, "Registration Unknown"},
    {0, "Registration Accepted"},
    {128, "Registration Denied - reason unspecified"},
    {129, "Registration Denied - administratively prohibited"},
    {130, "Registration Denied - insufficient resources"},
    {131, "Registration Denied - mobile node failed authentication"},
    {133, "Registration Denied - identification mismatch"},
    {134, "Registration Denied - poorly formed request"},
    {136, "Registration Denied - unknown PDSN address"},
    {137, "Registration Denied - requested reverse tunnel unavailable"},
    {138, "Registration Denied - reverse tunnel is mandatory and 'T' bit not set"},
    {141, "Registration Denied - unsupported vendor ID or unable to interpret data in the CVSE"},
};

constexpr std::size_t StatusPosition(std::span<const StatusEntry> table, std::uint8_t code) noexcept {
  for (std::size_t position = 0; position < table.size(); ++position) {
    if (table[position].code == code) return position;
  }
  return 0;
}
