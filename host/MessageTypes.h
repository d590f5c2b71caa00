// The message types and extension types of Mobile IP (RFC 3344) and 3GPP2
// A11, by number and label: the plug-in dispatches on the numbers, the
// host's format groups label them.
#pragma once

#include <cstdint>

#include "platform/ConstantTable.h"

struct TypeLabelRow {
  std::uint8_t key;  // the type
  const char* label;
};

// The four registration messages, the same numbers on both ports.
namespace message_type {
inline constexpr std::uint8_t kRegistrationRequest = 1;
inline constexpr std::uint8_t kRegistrationReply = 3;
inline constexpr std::uint8_t kRegistrationUpdate = 20;
inline constexpr std::uint8_t kRegistrationAcknowledge = 21;
}  // namespace message_type

inline constexpr auto kMessageTypes = MakeConstantTable<TypeLabelRow>({
    {message_type::kRegistrationRequest, "Registration Request"},
    {message_type::kRegistrationReply, "Registration Reply"},
    {message_type::kRegistrationUpdate, "Registration Update"},
    {message_type::kRegistrationAcknowledge, "Registration Acknowledge"},
});

// The extension types of Mobile IP and A11.
namespace extension_type {
inline constexpr std::uint8_t kMobileHomeAuthentication = 32;
inline constexpr std::uint8_t kMobileForeignAuthentication = 33;
inline constexpr std::uint8_t kForeignHomeAuthentication = 34;
inline constexpr std::uint8_t kGeneralizedAuthentication = 36;
inline constexpr std::uint8_t kCriticalVendorSpecific = 38;
inline constexpr std::uint8_t kSessionSpecific = 39;
inline constexpr std::uint8_t kRegistrationUpdateAuthentication = 40;
inline constexpr std::uint8_t kMobileNodeNaiOldNumber = 44;
inline constexpr std::uint8_t kSkipFirewallTraversal = 129;
inline constexpr std::uint8_t kEncapsulatingDeliveryStyle = 130;
inline constexpr std::uint8_t kMobileNodeNai = 131;
inline constexpr std::uint8_t kMnFaChallenge = 132;
inline constexpr std::uint8_t kNormalVendorSpecific = 134;
inline constexpr std::uint8_t kUdpTunnelRequest = 144;
}  // namespace extension_type

inline constexpr auto kExtensionTypes = MakeConstantTable<TypeLabelRow>({
    {extension_type::kMobileHomeAuthentication, "Mobile-Home Authentication"},
    {extension_type::kMobileForeignAuthentication, "Mobile-Foreign Authentication"},
    {extension_type::kForeignHomeAuthentication, "Foreign-Home Authentication"},
    {extension_type::kGeneralizedAuthentication, "Generalized Mobile IP Authentication"},
    {extension_type::kCriticalVendorSpecific, "Critical Vendor/Organization Specific"},
    {extension_type::kSessionSpecific, "Session Specific"},
    {extension_type::kRegistrationUpdateAuthentication, "Registration Update Authentication"},
    {extension_type::kMobileNodeNaiOldNumber, "Mobile Node NAI (old number)"},
    {extension_type::kSkipFirewallTraversal, "SKIP Firewall Traversal"},
    {extension_type::kEncapsulatingDeliveryStyle, "Encapsulating Delivery Style"},
    {extension_type::kMobileNodeNai, "Mobile Node NAI"},
    {extension_type::kMnFaChallenge, "MN-FA Challenge"},
    {extension_type::kNormalVendorSpecific, "Normal Vendor/Organization Specific"},
    {extension_type::kUdpTunnelRequest, "UDP Tunnel Request"},
});
