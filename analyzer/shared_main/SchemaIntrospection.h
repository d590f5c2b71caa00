// What the host library stand-in shows of its schema beyond the host
// interface: the names it was asked for, and the name behind an identifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/SharedMain.h"

namespace qvo_shared {

// Every name passed to GetAttributeId since the library was loaded, in order.
QVOSHAREDMAIN_API std::vector<std::string> SchemaLookups();
// How often GetSchemaDefsDynamic has been called since the library was loaded.
QVOSHAREDMAIN_API int SchemaAccessorRequests();
// The attribute name that `id` was handed out for, or nullptr.
QVOSHAREDMAIN_API const char* SchemaAttributeName(std::int32_t id);

}  // namespace qvo_shared
