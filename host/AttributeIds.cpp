#include "host/AttributeIds.h"

// -1 until resolved: an identifier no schema has given out.
constinit std::int32_t ATTR_ID_A11_MESSAGE_TYPE = -1;
constinit std::int32_t ATTR_ID_A11_REG_REPLY_CODE = -1;
constinit std::int32_t ATTR_ID_A11_REG_UPDATE_STATUS = -1;
constinit std::int32_t ATTR_ID_A11_PSI = -1;
constinit std::int32_t ATTR_ID_PSI = -1;
constinit std::int32_t ATTR_ID_CDMA_IMSI = -1;
constinit std::int32_t ATTR_ID_FOR_RC_FCH = -1;
constinit std::int32_t ATTR_ID_REV_RC_FCH = -1;
constinit std::int32_t ATTR_ID_CDMA_BSID = -1;
constinit std::int32_t ATTR_ID_CDMA_A11_RECTYPE = -1;
constinit std::int32_t ATTR_ID_CDMA_A11_SEQNUM = -1;
constinit std::int32_t ATTR_ID_CDMA_USERZONE = -1;
constinit std::int32_t ATTR_ID_CDMA_QOS = -1;
constinit std::int32_t ATTR_ID_A11_CDMA_SERVICE_OPTION = -1;
constinit std::int32_t ATTR_ID_A11_CDMA_FOR_RC_FCH = -1;
constinit std::int32_t ATTR_ID_A11_CDMA_REV_RC_FCH = -1;
constinit std::int32_t ATTR_ID_A11_SESSION_LIFETIME = -1;
constinit std::int32_t ATTR_ID_MOB_EVENT_INDICATOR = -1;
constinit std::int32_t ATTR_ID_A11_PANID = -1;
constinit std::int32_t ATTR_ID_A11_CANID = -1;
constinit std::int32_t ATTR_ID_A11_PCF_MSG = -1;
constinit std::int32_t ATTR_ID_A11_PDSN_MSG = -1;
constinit std::int32_t ATTR_ID_CONN_DURATION = -1;
constinit std::int32_t ATTR_ID_A11_SID = -1;
constinit std::int32_t ATTR_ID_A11_NID = -1;
constinit std::int32_t ATTR_ID_A11_CELL_ID = -1;
constinit std::int32_t ATTR_ID_A11_SECTOR = -1;
constinit std::int32_t ATTR_ID_MIP_MESSAGE_TYPE = -1;
constinit std::int32_t ATTR_ID_MIP_REG_REPLY_CODE = -1;
constinit std::int32_t ATTR_ID_MIP_REG_UPDATE_STATUS = -1;
constinit std::int32_t ATTR_ID_MIP_SESSION_LIFETIME = -1;
constinit std::int32_t ATTR_ID_MIP_EXTENSION = -1;
constinit std::int32_t ATTR_ID_MIP_MOBILE_NODE_NAI = -1;
constinit std::int32_t ATTR_ID_MIP_HOME_ADDRESS = -1;
constinit std::int32_t ATTR_ID_MIP_HOME_AGENT = -1;
constinit std::int32_t ATTR_ID_MIP_CARE_OF_ADDRESS = -1;
constinit std::int32_t ATTR_ID_MIP_IDENTIFICATION = -1;
constinit std::int32_t ATTR_ID_MIP_MN_FA_CHALLENGE = -1;

const AttributeIdentifier kAttributeIdentifiers[kAttributeIdentifierCount] = {
    {"ATTR_ID_A11_MESSAGE_TYPE", &ATTR_ID_A11_MESSAGE_TYPE},
    {"ATTR_ID_A11_REG_REPLY_CODE", &ATTR_ID_A11_REG_REPLY_CODE},
    {"ATTR_ID_A11_REG_UPDATE_STATUS", &ATTR_ID_A11_REG_UPDATE_STATUS},
    {"ATTR_ID_A11_PSI", &ATTR_ID_A11_PSI},
    {"ATTR_ID_PSI", &ATTR_ID_PSI},
    {"ATTR_ID_CDMA_IMSI", &ATTR_ID_CDMA_IMSI},
    {"ATTR_ID_FOR_RC_FCH", &ATTR_ID_FOR_RC_FCH},
    {"ATTR_ID_REV_RC_FCH", &ATTR_ID_REV_RC_FCH},
    {"ATTR_ID_CDMA_BSID", &ATTR_ID_CDMA_BSID},
    {"ATTR_ID_CDMA_A11_RECTYPE", &ATTR_ID_CDMA_A11_RECTYPE},
    {"ATTR_ID_CDMA_A11_SEQNUM", &ATTR_ID_CDMA_A11_SEQNUM},
    {"ATTR_ID_CDMA_USERZONE", &ATTR_ID_CDMA_USERZONE},
    {"ATTR_ID_CDMA_QOS", &ATTR_ID_CDMA_QOS},
    {"ATTR_ID_A11_CDMA_SERVICE_OPTION", &ATTR_ID_A11_CDMA_SERVICE_OPTION},
    {"ATTR_ID_A11_CDMA_FOR_RC_FCH", &ATTR_ID_A11_CDMA_FOR_RC_FCH},
    {"ATTR_ID_A11_CDMA_REV_RC_FCH", &ATTR_ID_A11_CDMA_REV_RC_FCH},
    {"ATTR_ID_A11_SESSION_LIFETIME", &ATTR_ID_A11_SESSION_LIFETIME},
    {"ATTR_ID_MOB_EVENT_INDICATOR", &ATTR_ID_MOB_EVENT_INDICATOR},
    {"ATTR_ID_A11_PANID", &ATTR_ID_A11_PANID},
    {"ATTR_ID_A11_CANID", &ATTR_ID_A11_CANID},
    {"ATTR_ID_A11_PCF_MSG", &ATTR_ID_A11_PCF_MSG},
    {"ATTR_ID_A11_PDSN_MSG", &ATTR_ID_A11_PDSN_MSG},
    {"ATTR_ID_CONN_DURATION", &ATTR_ID_CONN_DURATION},
    {"ATTR_ID_A11_SID", &ATTR_ID_A11_SID},
    {"ATTR_ID_A11_NID", &ATTR_ID_A11_NID},
    {"ATTR_ID_A11_CELL_ID", &ATTR_ID_A11_CELL_ID},
    {"ATTR_ID_A11_SECTOR", &ATTR_ID_A11_SECTOR},
    {"ATTR_ID_MIP_MESSAGE_TYPE", &ATTR_ID_MIP_MESSAGE_TYPE},
    {"ATTR_ID_MIP_REG_REPLY_CODE", &ATTR_ID_MIP_REG_REPLY_CODE},
    {"ATTR_ID_MIP_REG_UPDATE_STATUS", &ATTR_ID_MIP_REG_UPDATE_STATUS},
    {"ATTR_ID_MIP_SESSION_LIFETIME", &ATTR_ID_MIP_SESSION_LIFETIME},
    {"ATTR_ID_MIP_EXTENSION", &ATTR_ID_MIP_EXTENSION},
    {"ATTR_ID_MIP_MOBILE_NODE_NAI", &ATTR_ID_MIP_MOBILE_NODE_NAI},
    {"ATTR_ID_MIP_HOME_ADDRESS", &ATTR_ID_MIP_HOME_ADDRESS},
    {"ATTR_ID_MIP_HOME_AGENT", &ATTR_ID_MIP_HOME_AGENT},
    {"ATTR_ID_MIP_CARE_OF_ADDRESS", &ATTR_ID_MIP_CARE_OF_ADDRESS},
    {"ATTR_ID_MIP_IDENTIFICATION", &ATTR_ID_MIP_IDENTIFICATION},
    {"ATTR_ID_MIP_MN_FA_CHALLENGE", &ATTR_ID_MIP_MN_FA_CHALLENGE},
};

void ResolveAttributeIdentifiers(SchemaAccessorGetter getter) {
  for (const AttributeIdentifier& row : kAttributeIdentifiers) {
    IQvoSchemaAccessor2* accessor = getter();
    if (accessor != nullptr) *row.id = accessor->GetAttributeId(row.name);
  }
}
