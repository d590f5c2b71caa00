// The attribute identifiers the host's schema hands out for the plug-in's
// 38 attribute names, resolved once when the library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/HostInterfaces.h"

extern std::int32_t ATTR_ID_A11_MESSAGE_TYPE;
extern std::int32_t ATTR_ID_A11_REG_REPLY_CODE;
extern std::int32_t ATTR_ID_A11_REG_UPDATE_STATUS;
extern std::int32_t ATTR_ID_A11_PSI;
extern std::int32_t ATTR_ID_PSI;
extern std::int32_t ATTR_ID_CDMA_IMSI;
extern std::int32_t ATTR_ID_FOR_RC_FCH;
extern std::int32_t ATTR_ID_REV_RC_FCH;
extern std::int32_t ATTR_ID_CDMA_BSID;
extern std::int32_t ATTR_ID_CDMA_A11_RECTYPE;
extern std::int32_t ATTR_ID_CDMA_A11_SEQNUM;
extern std::int32_t ATTR_ID_CDMA_USERZONE;
extern std::int32_t ATTR_ID_CDMA_QOS;
extern std::int32_t ATTR_ID_A11_CDMA_SERVICE_OPTION;
extern std::int32_t ATTR_ID_A11_CDMA_FOR_RC_FCH;
extern std::int32_t ATTR_ID_A11_CDMA_REV_RC_FCH;
extern std::int32_t ATTR_ID_A11_SESSION_LIFETIME;
extern std::int32_t ATTR_ID_MOB_EVENT_INDICATOR;
extern std::int32_t ATTR_ID_A11_PANID;
extern std::int32_t ATTR_ID_A11_CANID;
extern std::int32_t ATTR_ID_A11_PCF_MSG;
extern std::int32_t ATTR_ID_A11_PDSN_MSG;
extern std::int32_t ATTR_ID_CONN_DURATION;
extern std::int32_t ATTR_ID_A11_SID;
extern std::int32_t ATTR_ID_A11_NID;
extern std::int32_t ATTR_ID_A11_CELL_ID;
extern std::int32_t ATTR_ID_A11_SECTOR;
extern std::int32_t ATTR_ID_MIP_MESSAGE_TYPE;
extern std::int32_t ATTR_ID_MIP_REG_REPLY_CODE;
extern std::int32_t ATTR_ID_MIP_REG_UPDATE_STATUS;
extern std::int32_t ATTR_ID_MIP_SESSION_LIFETIME;
extern std::int32_t ATTR_ID_MIP_EXTENSION;
extern std::int32_t ATTR_ID_MIP_MOBILE_NODE_NAI;
extern std::int32_t ATTR_ID_MIP_HOME_ADDRESS;
extern std::int32_t ATTR_ID_MIP_HOME_AGENT;
extern std::int32_t ATTR_ID_MIP_CARE_OF_ADDRESS;
extern std::int32_t ATTR_ID_MIP_IDENTIFICATION;
extern std::int32_t ATTR_ID_MIP_MN_FA_CHALLENGE;

struct AttributeIdentifier {
  const char* name;
  std::int32_t* id;
};

inline constexpr std::size_t kAttributeIdentifierCount = 38;

// The identifiers in resolution order.
extern const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount];

using SchemaAccessorGetter = IQvoSchemaAccessor2* (*)();

// Looks every name up, in table order, asking `getter` afresh for each name.
// When it yields no accessor the identifier keeps its value (-1 until the
// first successful resolution).
void ResolveAttributeIdentifiers(SchemaAccessorGetter getter);
