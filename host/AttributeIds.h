// The attribute identifiers the host's schema hands out for the names of
// the attribute table, resolved once when the library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "host/AttributeTable.h"
#include "host/HostInterfaces.h"

// One identifier per row of the attribute table, bearing its name; each
// module that links these resolves its own.
#define QV_DECLARE_ATTRIBUTE_ID(name, ...) extern QV_MODULE_LOCAL std::int32_t name;
QV_ATTRIBUTES(QV_DECLARE_ATTRIBUTE_ID)
#undef QV_DECLARE_ATTRIBUTE_ID

struct AttributeIdentifier {
  const char* name;
  std::int32_t* id;
};

inline constexpr std::size_t kAttributeIdentifierCount = std::size(qvo_shared::kAttributes);

// The identifiers in resolution order.
extern const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount];

using SchemaAccessorGetter = IQvoSchemaAccessor2* (*)();

// Looks every name up, in table order, asking `getter` afresh for each name.
// When it yields no accessor the identifier keeps its value (-1 until the
// first successful resolution).
void ResolveAttributeIdentifiers(SchemaAccessorGetter getter);
