#include "decode/Protocol.h"

#include "host/AttributeIds.h"
#include "platform/ConstantTable.h"

namespace {

constexpr Protocol kMobileIp = {
    kMobileIpPort,
    "*** Mobile IP Frame ***\n",
    &ATTR_ID_MIP_MESSAGE_TYPE,
    &ATTR_ID_MIP_SESSION_LIFETIME,
    &ATTR_ID_MIP_REG_REPLY_CODE,
    &ATTR_ID_MIP_REG_UPDATE_STATUS,
    kFormatGroupMobileIpReplyCode,
    nullptr,
    nullptr,
    nullptr,
};

constexpr Protocol kA11 = {
    kA11Port,
    "*** 3GPP2 R-P Signaling Frame ***\n",
    &ATTR_ID_A11_MESSAGE_TYPE,
    &ATTR_ID_A11_SESSION_LIFETIME,
    &ATTR_ID_A11_REG_REPLY_CODE,
    &ATTR_ID_A11_REG_UPDATE_STATUS,
    kFormatGroupA11ReplyCode,
    &ATTR_ID_A11_SESSION_LIFETIME,
    &ATTR_ID_A11_PCF_MSG,
    &ATTR_ID_A11_PDSN_MSG,
};

constexpr auto kProtocols = MakeConstantTable<Protocol>({kMobileIp, kA11});

}  // namespace

const Protocol* FindProtocol(std::uint32_t port) noexcept { return kProtocols.Find(port); }

const Protocol& ProtocolOfPort(std::uint32_t port) noexcept {
  const Protocol* protocol = kProtocols.Find(port);
  return protocol != nullptr ? *protocol : kMobileIp;
}
