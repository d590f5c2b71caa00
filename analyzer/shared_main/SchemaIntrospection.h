// What the host library stand-in shows of its schema beyond the host
// interface: the names it was asked for, and the name behind an identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/AttributeTable.h"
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

// An attribute's row of the attribute table, with the identifier the
// schema hands out for it.
struct SchemaAttribute : AttributeRow {
  std::int32_t id;
};

// Every attribute of the schema, in the order of their identifiers.
QVOSHAREDMAIN_API std::span<const SchemaAttribute> SchemaAttributes();

}  // namespace qvo_shared
