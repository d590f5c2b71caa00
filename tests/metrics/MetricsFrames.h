// Frames' facts made up for the counters: a Request or Reply of either
// protocol between two IPv4 addresses.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "analyzer/metrics/FrameFacts.h"
#include "host/MessageTypes.h"

namespace qvmetrics {

inline qvanalyze::IpAddress Ipv4(const std::string& text) {
  qvanalyze::IpAddress address;
  inet_pton(AF_INET, text.c_str(), address.bytes.data());
  return address;
}

inline std::size_t ProtocolOf(const char* label) {
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    if (std::string(kProtocols[protocol].label) == label) return protocol;
  }
  return kProtocolCount;
}

// A frame of `protocol` ("a11", "mip") and `type` from `source` to
// `destination`, with a reply code where `code` is not negative, as the
// tracker tells the counters of it.
inline FrameFacts Facts(const char* protocol, std::uint8_t type, const std::string& source,
                        const std::string& destination, int code = -1) {
  qvsessions::SessionFrame frame;
  frame.protocol = kProtocols[ProtocolOf(protocol)].protocol;
  frame.messageType = type;
  frame.hasCode = code >= 0;
  frame.code = static_cast<std::uint8_t>(code >= 0 ? code : 0);
  frame.source = Ipv4(source);
  frame.destination = Ipv4(destination);
  return FactsOf(frame);
}

inline FrameFacts Request(const char* protocol, const std::string& source, const std::string& destination) {
  return Facts(protocol, message_type::kRegistrationRequest, source, destination);
}

inline FrameFacts Reply(const char* protocol, const std::string& source, const std::string& destination, int code) {
  return Facts(protocol, message_type::kRegistrationReply, source, destination, code);
}

}  // namespace qvmetrics
