// The attribute identifiers the host's schema hands out for the plug-in's
// attribute names, resolved once when the library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterfaces.h"

// The attribute names, in the order they are resolved: X(name) for each.
#define QV_ATTRIBUTE_NAMES(X) \
  X(ATTR_ID_A11_MESSAGE_TYPE) \
  X(ATTR_ID_A11_REG_REPLY_CODE) \
  X(ATTR_ID_A11_REG_UPDATE_STATUS) \
  X(ATTR_ID_A11_PSI) \
  X(ATTR_ID_PSI) \
  X(ATTR_ID_CDMA_IMSI) \
  X(ATTR_ID_FOR_RC_FCH) \
  X(ATTR_ID_REV_RC_FCH) \
  X(ATTR_ID_CDMA_BSID) \
  X(ATTR_ID_CDMA_A11_RECTYPE) \
  X(ATTR_ID_CDMA_A11_SEQNUM) \
  X(ATTR_ID_CDMA_USERZONE) \
  X(ATTR_ID_CDMA_QOS) \
  X(ATTR_ID_A11_CDMA_SERVICE_OPTION) \
  X(ATTR_ID_A11_CDMA_FOR_RC_FCH) \
  X(ATTR_ID_A11_CDMA_REV_RC_FCH) \
  X(ATTR_ID_A11_SESSION_LIFETIME) \
  X(ATTR_ID_MOB_EVENT_INDICATOR) \
  X(ATTR_ID_A11_PANID) \
  X(ATTR_ID_A11_CANID) \
  X(ATTR_ID_A11_PCF_MSG) \
  X(ATTR_ID_A11_PDSN_MSG) \
  X(ATTR_ID_CONN_DURATION) \
  X(ATTR_ID_A11_SID) \
  X(ATTR_ID_A11_NID) \
  X(ATTR_ID_A11_CELL_ID) \
  X(ATTR_ID_A11_SECTOR) \
  X(ATTR_ID_MIP_MESSAGE_TYPE) \
  X(ATTR_ID_MIP_REG_REPLY_CODE) \
  X(ATTR_ID_MIP_REG_UPDATE_STATUS) \
  X(ATTR_ID_MIP_SESSION_LIFETIME) \
  X(ATTR_ID_MIP_EXTENSION) \
  X(ATTR_ID_MIP_MOBILE_NODE_NAI) \
  X(ATTR_ID_MIP_HOME_ADDRESS) \
  X(ATTR_ID_MIP_HOME_AGENT) \
  X(ATTR_ID_MIP_CARE_OF_ADDRESS) \
  X(ATTR_ID_MIP_IDENTIFICATION) \
  X(ATTR_ID_MIP_MN_FA_CHALLENGE)

// One identifier per name, bearing the name; each module that links these
// resolves its own.
#define QV_DECLARE_ATTRIBUTE_ID(name) extern QV_MODULE_LOCAL std::int32_t name;
QV_ATTRIBUTE_NAMES(QV_DECLARE_ATTRIBUTE_ID)
#undef QV_DECLARE_ATTRIBUTE_ID

struct AttributeIdentifier {
  const char* name;
  std::int32_t* id;
};

#define QV_COUNT_ATTRIBUTE(name) +1
inline constexpr std::size_t kAttributeIdentifierCount = 0 QV_ATTRIBUTE_NAMES(QV_COUNT_ATTRIBUTE);
#undef QV_COUNT_ATTRIBUTE

// The identifiers in resolution order.
extern const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount];

using SchemaAccessorGetter = IQvoSchemaAccessor2* (*)();

// Looks every name up, in table order, asking `getter` afresh for each name.
// When it yields no accessor the identifier keeps its value (-1 until the
// first successful resolution).
void ResolveAttributeIdentifiers(SchemaAccessorGetter getter);
