// What the host library stand-in shows of its schema beyond the host
// interface: the names it was asked for, and the name behind an identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/SharedMain.h"

namespace qvo_shared {

// The first names passed to GetAttributeId since the library was loaded, in
// order: enough for the lookups of many plug-in loads, and bounded, so that a
// host that looks names up again and again does not grow without end.
inline constexpr std::size_t kRecordedSchemaLookups = 1024;
QVOSHAREDMAIN_API std::vector<std::string> SchemaLookups();
// How often GetSchemaDefsDynamic has been called since the library was loaded.
QVOSHAREDMAIN_API int SchemaAccessorRequests();
// The attribute name that `id` was handed out for, or nullptr.
QVOSHAREDMAIN_API const char* SchemaAttributeName(std::int32_t id);

}  // namespace qvo_shared
