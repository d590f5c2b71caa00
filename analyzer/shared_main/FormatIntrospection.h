// What the host library stand-in shows of its value formatting beyond the
// host interface.
#pragma once

#include <cstdint>

#include "host/SharedMain.h"

namespace qvo_shared {

// How often fgFormatValue has been called on this thread.
QVOSHAREDMAIN_API long FormatValueCalls();

// Groups that label what the host counts, beside those the plug-in uses.
inline constexpr FormatGroup kFormatGroupMessageType = 4816;
inline constexpr FormatGroup kFormatGroupUpdateStatusValue = 4817;
inline constexpr FormatGroup kFormatGroupExtensionType = 4818;

// The label `group` has for `value`, or nullptr where it has none.
QVOSHAREDMAIN_API const char* FormatGroupLabel(FormatGroup group, std::int64_t value);

}  // namespace qvo_shared
