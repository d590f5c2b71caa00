// The module's static objects, defined in ModuleStatics.cpp.
#pragma once

#include "host/QvuLoggerQvoLogging.h"
#include "module/ProtocolDecoderConfig.h"
#include "module/Qvp_RFC_3344_MIPApp.h"

extern CProtocolDecoderConfig g_decoderConfig;
extern Qvp_RFC_3344_MIPApp theApp;
extern CQvuLoggerQvoLogging g_logger;
