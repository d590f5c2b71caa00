// The host's value-format groups: a value's label when the group knows the
// value, else the value as a decimal number.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "analyzer/shared_main/FormatIntrospection.h"
#include "host/MessageTypes.h"
#include "host/RegistrationStatuses.h"
#include "host/SharedMain.h"

namespace {

struct ValueLabel {
  std::int64_t value;
  const char* label;
};

// The rows of one of the plug-in's tables, each key with its label: the A11
// registration reply codes, the message types, the extension types.
template <const auto& kTable>
constexpr auto kLabelsOf = [] {
  std::array<ValueLabel, kTable.size()> labels{};
  for (std::size_t row = 0; row < labels.size(); ++row) labels[row] = {kTable[row].key, kTable[row].label};
  return labels;
}();

// Mobile IPv4 registration reply codes: RFC 3344 with the codes RFC 2794
// (NAI), RFC 3012 (challenge) and RFC 3024 (reverse tunnelling) add.
constexpr ValueLabel kMobileIpReplyCodes[] = {
    {0, "Registration Accepted"},
    {1, "Registration Accepted - simultaneous mobility bindings unsupported"},
    {64, "Denied by Foreign Agent - reason unspecified"},
    {65, "Denied by Foreign Agent - administratively prohibited"},
    {66, "Denied by Foreign Agent - insufficient resources"},
    {67, "Denied by Foreign Agent - mobile node failed authentication"},
    {68, "Denied by Foreign Agent - home agent failed authentication"},
    {69, "Denied by Foreign Agent - requested Lifetime too long"},
    {70, "Denied by Foreign Agent - poorly formed Request"},
    {71, "Denied by Foreign Agent - poorly formed Reply"},
    {72, "Denied by Foreign Agent - requested encapsulation unavailable"},
    {73, "Denied by Foreign Agent - reserved and unavailable"},
    {74, "Denied by Foreign Agent - requested reverse tunnel unavailable"},
    {75, "Denied by Foreign Agent - reverse tunnel is mandatory and 'T' bit not set"},
    {76, "Denied by Foreign Agent - mobile node too distant"},
    {77, "Denied by Foreign Agent - invalid care-of address"},
    {78, "Denied by Foreign Agent - registration timeout"},
    {79, "Denied by Foreign Agent - delivery style not supported"},
    {80, "Denied by Foreign Agent - home network unreachable (ICMP error received)"},
    {81, "Denied by Foreign Agent - home agent host unreachable (ICMP error received)"},
    {82, "Denied by Foreign Agent - home agent port unreachable (ICMP error received)"},
    {88, "Denied by Foreign Agent - home agent unreachable (other ICMP error received)"},
    {96, "Denied by Foreign Agent - nonzero HomeAddress required"},
    {97, "Denied by Foreign Agent - missing NAI"},
    {98, "Denied by Foreign Agent - missing Home Agent"},
    {99, "Denied by Foreign Agent - missing Home Address"},
    {104, "Denied by Foreign Agent - unknown challenge"},
    {105, "Denied by Foreign Agent - missing challenge"},
    {106, "Denied by Foreign Agent - stale challenge"},
    {128, "Denied by Home Agent - reason unspecified"},
    {129, "Denied by Home Agent - administratively prohibited"},
    {130, "Denied by Home Agent - insufficient resources"},
    {131, "Denied by Home Agent - mobile node failed authentication"},
    {132, "Denied by Home Agent - foreign agent failed authentication"},
    {133, "Denied by Home Agent - registration Identification mismatch"},
    {134, "Denied by Home Agent - poorly formed Request"},
    {135, "Denied by Home Agent - too many simultaneous mobility bindings"},
    {136, "Denied by Home Agent - unknown home agent address"},
    {137, "Denied by Home Agent - requested reverse tunnel unavailable"},
    {138, "Denied by Home Agent - reverse tunnel is mandatory and 'T' bit not set"},
    {139, "Denied by Home Agent - requested encapsulation unavailable"},
    {194, "Denied by Foreign Agent - invalid Home Agent address"},
};

// A11 Registration Acknowledge statuses, the plug-in's table without its
// fallback row: a status it does not know has no label.
constexpr auto kUpdateStatusValues = [] {
  std::array<ValueLabel, kUpdateStatuses.size() - 1> labels{};
  for (std::size_t row = 1; row < kUpdateStatuses.size(); ++row) {
    labels[row - 1] = {kUpdateStatuses[row].key, kUpdateStatuses[row].label};
  }
  return labels;
}();

// The plug-in's update-status group numbers the statuses by their row in
// its table, with 0 for a status it does not know.
constexpr auto kUpdateStatusPositions = [] {
  std::array<ValueLabel, kUpdateStatuses.size()> labels{};
  for (std::size_t row = 0; row < labels.size(); ++row) {
    labels[row] = {static_cast<std::int64_t>(row), kUpdateStatuses[row].label};
  }
  return labels;
}();

std::span<const ValueLabel> GroupLabels(FormatGroup group) {
  switch (group) {
    case kFormatGroupA11ReplyCode: return kLabelsOf<kRegistrationReplies>;
    case kFormatGroupMobileIpReplyCode: return kMobileIpReplyCodes;
    case kFormatGroupUpdateStatus: return kUpdateStatusPositions;
    case kFormatGroupUpdateStatusValue: return kUpdateStatusValues;
    case kFormatGroupMessageType: return kLabelsOf<kMessageTypes>;
    case kFormatGroupExtensionType: return kLabelsOf<kExtensionTypes>;
    default: return {};
  }
}

const char* Label(FormatGroup group, std::int64_t value) {
  for (const ValueLabel& entry : GroupLabels(group)) {
    if (entry.value == value) return entry.label;
  }
  return nullptr;
}

// Counted per thread: one counter that every decoding thread raised would
// move its cache line between their processors on every call.
thread_local long t_formatValueCalls = 0;

}  // namespace

void CQvoFormatGroupManager::fgFormatValue(CString& out, FormatGroup group, const double& value,
                                           unsigned long /*flags*/, UnitType /*unit*/) const {
  ++t_formatValueCalls;
  const bool integral = std::isfinite(value) && std::trunc(value) == value &&
                        std::fabs(value) < 9.0e15;
  if (integral) {
    const auto number = static_cast<std::int64_t>(value);
    if (const char* label = Label(group, number)) {
      out = label;
      return;
    }
    out.Format("%I64d", static_cast<long long>(number));
    return;
  }
  out.Format("%g", value);
}

extern "C" QVOSHAREDMAIN_API CQvoFormatGroupManager* GetFormatGroupManager() {
  static CQvoFormatGroupManager manager;
  return &manager;
}

namespace qvo_shared {

long FormatValueCalls() { return t_formatValueCalls; }

const char* FormatGroupLabel(FormatGroup group, std::int64_t value) { return Label(group, value); }

}  // namespace qvo_shared
