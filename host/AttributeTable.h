// Every attribute the plug-in reports, one row each: the name it resolves
// through the host's schema, and what the host makes of it (the short field
// name it answers to, how its values read, the format group that labels
// them, what its statistics count it as). The plug-in's identifiers, the
// host's schema and the host's fields are all made from these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/SharedMain.h"

namespace qvo_shared {

// What a host counts an attribute's values as in its statistics.
enum class AttributeRole : std::uint8_t { None, MessageType, ReplyCode, UpdateStatus, ExtensionType };

inline constexpr FormatGroup kNoFormatGroup = 0;

// How an attribute's value reads best. The sink carries plain integers, so
// an address arrives as its 32-bit number (most significant byte first on
// the wire), an IMSI as the number its digits make (leading zeros lost), an
// Identification as 64 bits that usually hold an NTP time, a BSID as the
// number its 12 hexadecimal digits make.
enum class DisplayForm : std::uint8_t {
  Number,          // the integer as it is
  Text,            // a string value
  Ipv4Address,     // dotted decimal
  Imsi,            // 15 decimal digits, leading zeros restored
  Identification,  // 16 hexadecimal digits and the NTP time they hold
  Bsid,            // 12 hexadecimal digits
};

inline constexpr char kA11Protocol[] = "3GPP2 A11";
inline constexpr char kMobileIpProtocol[] = "Mobile IP";

// The short names a display filter and the fields output take beside the
// schema names, in the order the fields list shows them: X(alias, what its
// values are, tshark's names for the same value where its dissectors have
// one: .a11 in A11 messages, .mobileIp in Mobile IP messages). Where A11 and
// Mobile IP report the same value under two names, one alias stands for
// both.
#define QV_FIELD_ALIASES(X)                                                                                  \
  X(type, "message type", .a11 = "a11.type", .mobileIp = "mip.type")                                         \
  X(code, "Registration Reply code", .a11 = "a11.code", .mobileIp = "mip.code")                              \
  X(status, "Registration Acknowledge status", .a11 = "a11.ackstat")                                         \
  X(lifetime, "lifetime (s) of a Request or an A11 Reply (not a Mobile IP Reply)", .a11 = "a11.life")       \
  X(home, "home address", .a11 = "a11.homeaddr", .mobileIp = "mip.homeaddr")                                 \
  X(ha, "home agent", .a11 = "a11.haaddr", .mobileIp = "mip.haaddr")                                         \
  X(coa, "care-of address", .a11 = "a11.coa", .mobileIp = "mip.coa")                                         \
  X(id, "Identification", .a11 = "a11.ident", .mobileIp = "mip.ident")                                       \
  X(ext, "type of each extension", .a11 = "a11.ext.type", .mobileIp = "mip.ext.type")                        \
  X(nai, "Mobile Node NAI", .a11 = "a11.nai", .mobileIp = "mip.nai")                                         \
  X(challenge, "MN-FA challenge")                                                                            \
  X(psi, "PCF session identifier", .a11 = "a11.ext.key")                                                     \
  X(imsi, "IMSI", .a11 = "a11.ext.msid")                                                                     \
  X(pcfmsg, "message sent by the PCF")                                                                       \
  X(pdsnmsg, "message sent by the PDSN")                                                                     \
  X(mobevent, "mobility event indicator")                                                                    \
  X(panid, "previous access network identifier")                                                             \
  X(canid, "current access network identifier")                                                              \
  X(rectype, "airlink record type")                                                                          \
  X(seqnum, "airlink sequence number")                                                                       \
  X(bsid, "BSID")                                                                                            \
  X(sid, "SID part of the BSID")                                                                             \
  X(nid, "NID part of the BSID")                                                                             \
  X(cell, "cell identifier part of the BSID")                                                                \
  X(sector, "sector part of the BSID")                                                                       \
  X(userzone, "user zone")                                                                                   \
  X(qos, "airlink QoS")                                                                                      \
  X(svcopt, "service option")                                                                                \
  X(forrc, "forward fundamental radio configuration")                                                        \
  X(revrc, "reverse fundamental radio configuration")                                                        \
  X(conntime, "active connection time (s)")

// The attributes in the order the plug-in resolves them, which is the order
// of the schema's identifiers: X(name, alias, the row's other members where
// they are not the default). The name is the plug-in's identifier and, as
// text, the schema name.
#define QV_ATTRIBUTES(X)                                                                                          \
  X(ATTR_ID_A11_MESSAGE_TYPE, type, .labels = kFormatGroupMessageType, .protocol = kA11Protocol,                  \
    .role = AttributeRole::MessageType)                                                                           \
  X(ATTR_ID_A11_REG_REPLY_CODE, code, .labels = kFormatGroupA11ReplyCode, .protocol = kA11Protocol,               \
    .role = AttributeRole::ReplyCode)                                                                             \
  X(ATTR_ID_A11_REG_UPDATE_STATUS, status, .labels = kFormatGroupUpdateStatusValue, .protocol = kA11Protocol,     \
    .role = AttributeRole::UpdateStatus)                                                                          \
  X(ATTR_ID_A11_PSI, psi)                                                                                         \
  X(ATTR_ID_PSI, psi)                                                                                             \
  X(ATTR_ID_CDMA_IMSI, imsi, .display = DisplayForm::Imsi)                                                        \
  X(ATTR_ID_FOR_RC_FCH, forrc)                                                                                    \
  X(ATTR_ID_REV_RC_FCH, revrc)                                                                                    \
  X(ATTR_ID_CDMA_BSID, bsid, .display = DisplayForm::Bsid)                                                        \
  X(ATTR_ID_CDMA_A11_RECTYPE, rectype)                                                                            \
  X(ATTR_ID_CDMA_A11_SEQNUM, seqnum)                                                                              \
  X(ATTR_ID_CDMA_USERZONE, userzone)                                                                              \
  X(ATTR_ID_CDMA_QOS, qos)                                                                                        \
  X(ATTR_ID_A11_CDMA_SERVICE_OPTION, svcopt)                                                                      \
  X(ATTR_ID_A11_CDMA_FOR_RC_FCH, forrc)                                                                           \
  X(ATTR_ID_A11_CDMA_REV_RC_FCH, revrc)                                                                           \
  X(ATTR_ID_A11_SESSION_LIFETIME, lifetime)                                                                       \
  X(ATTR_ID_MOB_EVENT_INDICATOR, mobevent)                                                                        \
  X(ATTR_ID_A11_PANID, panid)                                                                                     \
  X(ATTR_ID_A11_CANID, canid)                                                                                     \
  X(ATTR_ID_A11_PCF_MSG, pcfmsg)                                                                                  \
  X(ATTR_ID_A11_PDSN_MSG, pdsnmsg)                                                                                \
  X(ATTR_ID_CONN_DURATION, conntime)                                                                              \
  X(ATTR_ID_A11_SID, sid)                                                                                         \
  X(ATTR_ID_A11_NID, nid)                                                                                         \
  X(ATTR_ID_A11_CELL_ID, cell)                                                                                    \
  X(ATTR_ID_A11_SECTOR, sector)                                                                                   \
  X(ATTR_ID_MIP_MESSAGE_TYPE, type, .labels = kFormatGroupMessageType, .protocol = kMobileIpProtocol,             \
    .role = AttributeRole::MessageType)                                                                           \
  X(ATTR_ID_MIP_REG_REPLY_CODE, code, .labels = kFormatGroupMobileIpReplyCode, .protocol = kMobileIpProtocol,     \
    .role = AttributeRole::ReplyCode)                                                                             \
  X(ATTR_ID_MIP_REG_UPDATE_STATUS, status, .labels = kFormatGroupUpdateStatusValue, .protocol = kMobileIpProtocol, \
    .role = AttributeRole::UpdateStatus)                                                                          \
  X(ATTR_ID_MIP_SESSION_LIFETIME, lifetime)                                                                       \
  X(ATTR_ID_MIP_EXTENSION, ext, .labels = kFormatGroupExtensionType, .role = AttributeRole::ExtensionType)        \
  X(ATTR_ID_MIP_MOBILE_NODE_NAI, nai, .display = DisplayForm::Text)                                               \
  X(ATTR_ID_MIP_HOME_ADDRESS, home, .display = DisplayForm::Ipv4Address)                                          \
  X(ATTR_ID_MIP_HOME_AGENT, ha, .display = DisplayForm::Ipv4Address)                                              \
  X(ATTR_ID_MIP_CARE_OF_ADDRESS, coa, .display = DisplayForm::Ipv4Address)                                        \
  X(ATTR_ID_MIP_IDENTIFICATION, id, .display = DisplayForm::Identification)                                       \
  X(ATTR_ID_MIP_MN_FA_CHALLENGE, challenge, .display = DisplayForm::Text)

#define QV_FIELD_ALIAS_ENUMERATOR(alias, ...) alias,
enum class FieldAlias : std::uint8_t { QV_FIELD_ALIASES(QV_FIELD_ALIAS_ENUMERATOR) };
#undef QV_FIELD_ALIAS_ENUMERATOR

struct FieldAliasRow {
  FieldAlias alias;
  std::string_view name;
  std::string_view description;
  // tshark's field of the same value in A11 (Mobile IP) messages, or empty.
  std::string_view a11 = {};
  std::string_view mobileIp = {};
};

#define QV_FIELD_ALIAS_ROW(fieldAlias, fieldDescription, ...) \
  {.alias = FieldAlias::fieldAlias, .name = #fieldAlias, .description = fieldDescription __VA_OPT__(, ) __VA_ARGS__},
inline constexpr FieldAliasRow kFieldAliases[] = {QV_FIELD_ALIASES(QV_FIELD_ALIAS_ROW)};
#undef QV_FIELD_ALIAS_ROW

constexpr const FieldAliasRow& RowOf(FieldAlias alias) noexcept {
  return kFieldAliases[static_cast<std::size_t>(alias)];
}

struct AttributeRow {
  const char* name;
  FieldAlias alias;
  DisplayForm display = DisplayForm::Number;
  // The value-format group that labels its values, or kNoFormatGroup.
  FormatGroup labels = kNoFormatGroup;
  // The protocol whose messages carry it; nullptr where both protocols do.
  const char* protocol = nullptr;
  AttributeRole role = AttributeRole::None;
};

// An attribute by its row, for a host that looks one up by name.
#define QV_ATTRIBUTE_ENUMERATOR(name, ...) name,
enum class Attribute : std::uint8_t { QV_ATTRIBUTES(QV_ATTRIBUTE_ENUMERATOR) };
#undef QV_ATTRIBUTE_ENUMERATOR

#define QV_ATTRIBUTE_ROW(attribute, fieldAlias, ...) \
  {.name = #attribute, .alias = FieldAlias::fieldAlias __VA_OPT__(, ) __VA_ARGS__},
inline constexpr AttributeRow kAttributes[] = {QV_ATTRIBUTES(QV_ATTRIBUTE_ROW)};
#undef QV_ATTRIBUTE_ROW

constexpr const AttributeRow& RowOf(Attribute attribute) noexcept {
  return kAttributes[static_cast<std::size_t>(attribute)];
}

}  // namespace qvo_shared
