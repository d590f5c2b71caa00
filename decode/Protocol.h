// What differs between Mobile IP (RFC 3344, UDP port 434) and 3GPP2 A11
// signalling (UDP port 699), which share every message layout: a row chosen
// once per frame by its port and handed to every decoder.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/SharedMain.h"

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

// The protocol a port is bound to, or nullptr for a port the plug-in does
// not decode.
const Protocol* FindProtocol(std::uint32_t port) noexcept;

// The protocol of a port: A11 for 699, Mobile IP for every other port, 434
// and 0 included.
const Protocol& ProtocolOfPort(std::uint32_t port) noexcept;
