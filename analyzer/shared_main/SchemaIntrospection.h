// What the host library stand-in shows of its schema beyond the host
// interface: the names it was asked for, and the name behind an identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/SharedMain.h"

namespace qvo_shared {

// The first names passed to GetAttributeId since the library was loaded, in
// order: enough for the lookups of many plug-in loads, and bounded, so that a
// host that looks names up again and again does not grow without end.
inline constexpr std::size_t kRecordedSchemaLookups = 1024;
QVOSHAREDMAIN_API std::vector<std::string> SchemaLookups();
// How often GetSchemaDefsDynamic has been called since the library was loaded.
QVOSHAREDMAIN_API int SchemaAccessorRequests();
// The attribute name that `id` was handed out for, or nullptr.
QVOSHAREDMAIN_API const char* SchemaAttributeName(std::int32_t id);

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

struct SchemaAttribute {
  std::int32_t id;
  const char* name;
  // The protocol whose messages carry it; nullptr where both protocols do.
  const char* protocol;
  AttributeRole role;
  // The value-format group that labels its values, or kNoFormatGroup.
  FormatGroup labels;
  DisplayForm display;
};

// Every attribute of the schema, in the order of their identifiers.
QVOSHAREDMAIN_API std::span<const SchemaAttribute> SchemaAttributes();
// The display form of the attribute `id`; Number for an identifier the
// schema never handed out.
QVOSHAREDMAIN_API DisplayForm SchemaDisplayForm(std::int32_t id);

}  // namespace qvo_shared
