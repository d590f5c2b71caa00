#include "host/AttributeIds.h"

// -1 until resolved: an identifier no schema has given out.
#define QV_DEFINE_ATTRIBUTE_ID(name, ...) constinit std::int32_t name = -1;
QV_ATTRIBUTES(QV_DEFINE_ATTRIBUTE_ID)
#undef QV_DEFINE_ATTRIBUTE_ID

#define QV_ATTRIBUTE_ID_ROW(name, ...) {#name, &name},
const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount] = {QV_ATTRIBUTES(QV_ATTRIBUTE_ID_ROW)};
#undef QV_ATTRIBUTE_ID_ROW

void ResolveAttributeIdentifiers(SchemaAccessorGetter getter) {
  for (const AttributeIdentifier& row : kAttributeIdentifiers) {
    IQvoSchemaAccessor2* accessor = getter();
    if (accessor != nullptr) *row.id = accessor->GetAttributeId(row.name);
  }
}
