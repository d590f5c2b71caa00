// What the host library stand-in shows of its value formatting beyond the
// host interface.
#pragma once

#include <cstdint>

#include "host/SharedMain.h"

namespace qvo_shared {

// How often fgFormatValue has been called on this thread.
QVOSHAREDMAIN_API long FormatValueCalls();

// The label `group` has for `value`, or nullptr where it has none.
QVOSHAREDMAIN_API const char* FormatGroupLabel(FormatGroup group, std::int64_t value);

}  // namespace qvo_shared
