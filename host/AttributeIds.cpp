#include "host/AttributeIds.h"

// -1 until resolved: an identifier no schema has given out.
#define QV_DEFINE_ATTRIBUTE_ID(name) constinit std::int32_t name = -1;
QV_ATTRIBUTE_NAMES(QV_DEFINE_ATTRIBUTE_ID)
#undef QV_DEFINE_ATTRIBUTE_ID

#define QV_ATTRIBUTE_ROW(name) {#name, &name},
const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount] = {QV_ATTRIBUTE_NAMES(QV_ATTRIBUTE_ROW)};
#undef QV_ATTRIBUTE_ROW

void ResolveAttributeIdentifiers(SchemaAccessorGetter getter) {
  for (const AttributeIdentifier& row : kAttributeIdentifiers) {
    IQvoSchemaAccessor2* accessor = getter();
    if (accessor != nullptr) *row.id = accessor->GetAttributeId(row.name);
  }
}
