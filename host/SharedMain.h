// The functions and classes of the host's shared library QvoSharedMain that
// the plug-in calls.
#pragma once

#include <cstdint>

#include "host/HostInterfaces.h"
#include "platform/CString.h"

#if defined(QVOSHAREDMAIN_BUILDING)
#define QVOSHAREDMAIN_API QV_EXPORT
#else
#define QVOSHAREDMAIN_API QV_IMPORT
#endif

using FormatGroup = std::int32_t;
enum UnitType : std::int32_t { kUnitNone = 0 };

// Value-format groups the plug-in uses.
inline constexpr FormatGroup kFormatGroupA11ReplyCode = 4801;
inline constexpr FormatGroup kFormatGroupUpdateStatus = 4802;
inline constexpr FormatGroup kFormatGroupMobileIpReplyCode = 4815;
// Groups that label what the host counts.
inline constexpr FormatGroup kFormatGroupMessageType = 4816;
inline constexpr FormatGroup kFormatGroupUpdateStatusValue = 4817;
inline constexpr FormatGroup kFormatGroupExtensionType = 4818;

class QVOSHAREDMAIN_API CQvoFormatGroupManager {
 public:
  // Writes `value`, formatted as `group` formats it, into `out`.
  void fgFormatValue(CString& out, FormatGroup group, const double& value, unsigned long flags,
                     UnitType unit) const;
};

extern "C" {
QVOSHAREDMAIN_API IQvoSchemaAccessor2* GetSchemaDefsDynamic();
QVOSHAREDMAIN_API CQvoFormatGroupManager* GetFormatGroupManager();
}
