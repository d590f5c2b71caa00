// The module's tables of registration status codes, which the host's format
// groups label: group 4802 formats a Registration Acknowledge status by its
// position in the update-status table, and group 4801 labels A11 reply codes
// as the registration-reply table does. Plug-in and host library both take
// them from here.
//
// Each row pairs an 8-bit code with its label. A code's position in its
// table is its row's, counted from 0; a code that no row holds gets position
// 0, the table's fallback row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ConstantTable.h"

struct StatusRow {
  std::uint8_t key;  // the code
  const char* label;
};

// Registration Acknowledge statuses. The Acknowledge's status text is the
// host's formatting of the position, so the order of the rows matters.
inline constexpr auto kUpdateStatuses = MakeConstantTable<StatusRow>({
    {255, "Status Unknown"},
    {0, "Update Accepted"},
    {128, "Update Denied - reason unspecified"},
    {129, "Update Denied - administratively prohibited"},
    {131, "Update Denied - sending node failed authentication"},
    {133, "Update Denied - identification mismatch"},
    {134, "Update Denied - poorly formed registration update"},
});

// A11 registration reply codes, laid out like the update statuses. The
// Reply's own text is the host's formatting of the raw code, whose labels
// these are.
inline constexpr auto kRegistrationReplies = MakeConstantTable<StatusRow>({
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
});

// The position of `code` in `table`, 0 when no row holds it.
template <typename Table>
constexpr std::size_t StatusPosition(const Table& table, std::uint8_t code) noexcept {
  const StatusRow* row = table.Find(code);
  return row == nullptr ? 0 : table.Position(*row);
}
