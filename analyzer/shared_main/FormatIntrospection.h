// What the host library stand-in shows of its value formatting beyond the
// host interface.
#pragma once

#include "host/SharedMain.h"

namespace qvo_shared {

// How often fgFormatValue has been called since the library was loaded.
QVOSHAREDMAIN_API long FormatValueCalls();

}  // namespace qvo_shared
