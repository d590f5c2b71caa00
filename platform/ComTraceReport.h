// How the platform library hands the COM calls it sees to the trace of
// ComTrace.h.
#pragma once

#include "platform/ComTrace.h"

namespace qv_com {

// Counts `call` and hands it to the observer, if one is set.
void ReportComCall(const ComCall& call);

// Makes the COM calls of this process visible to ReportComCall where the
// COM library does not report them itself; called whenever an observer is set.
void ObserveComLibrary();

}  // namespace qv_com
