// What differs between Mobile IP (RFC 3344, UDP port 434) and 3GPP2 A11
// signalling (UDP port 699), which share every message layout: a row chosen
// once per frame by its port and handed to every decoder.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/AttributeIds.h"
#include "host/SharedMain.h"
#include "platform/ConstantTable.h"

inline constexpr std::uint32_t kMobileIpPort = 434;
inline constexpr std::uint32_t kA11Port = 699;

struct Protocol {
  std::uint32_t key;  // the UDP port
  std::string_view banner;
  const std::int32_t* messageType;
  const std::int32_t* requestLifetime;
  const std::int32_t* replyCode;
  const std::int32_t* updateStatus;
  FormatGroup replyCodeGroup;
  // Attributes only A11 reports, null for Mobile IP: the Reply's lifetime,
  // and the messages the PCF and the PDSN send (with the code of a refused
  // Reply or Acknowledge beside its message type).
  const std::int32_t* replyLifetime;
  const std::int32_t* pcfMessage;
  const std::int32_t* pdsnMessage;
};

// The two rows, here so that the module's entry finds its row without a call.
inline constexpr Protocol kMobileIp = {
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

inline constexpr Protocol kA11 = {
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

inline constexpr auto kProtocols = MakeConstantTable<Protocol>({kMobileIp, kA11});

// The protocol a port is bound to, or nullptr for a port the plug-in does
// not decode.
inline const Protocol* FindProtocol(std::uint32_t port) noexcept { return kProtocols.Find(port); }

// The protocol of a port: A11 for 699, Mobile IP for every other port, 434
// and 0 included.
inline const Protocol& ProtocolOfPort(std::uint32_t port) noexcept {
  const Protocol* protocol = kProtocols.Find(port);
  return protocol != nullptr ? *protocol : kMobileIp;
}
