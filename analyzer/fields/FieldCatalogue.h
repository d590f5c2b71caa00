// The fields a display filter tests and the fields output prints: the
// frame's own (number, time, addresses, ports, size) and every attribute of
// the host's schema, by its schema name and by a short alias; and those of
// tshark's fields that hold the same values, by tshark's names.
//
// The catalogue resolves every attribute name through the host's schema
// once, when it is made; from then on a field is a set of identifiers, and
// nothing is looked up by name per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvanalyze {

// What a field's values are, which decides the literals and the operators
// that apply to it.
enum class FieldType : std::uint8_t {
  Integer,
  Ipv4Address,     // an attribute holding an IPv4 address as its 32-bit number
  Imsi,            // an attribute holding the number an IMSI's digits make
  Identification,  // a 64-bit attribute, usually an NTP time
  Bsid,            // an attribute holding the number of a BSID's 12 hexadecimal digits
  Text,
  IpAddress,       // a frame's IPv4 or IPv6 address
  Timestamp,       // nanoseconds since 1970 (UTC)
  Boolean,
  Protocol,        // "a11" or "mip"
};

enum class FieldSource : std::uint8_t {
  Attribute,
  FrameNumber,
  Time,
  Source,
  Destination,
  SourcePort,
  DestinationPort,
  Bytes,
  Truncated,
  // Which protocol's message type the frame reports: the field's first
  // identifier is A11's, the second Mobile IP's.
  Protocol,
};

// The frames, or the headers of a frame, a field occurs in: every frame;
// the messages of one protocol (tshark's a11.* and mip.* names, as its
// dissectors do); or each IPv4 or IPv6 header of the frame, the tunnels'
// outer ones first (tshark's ip.* and ipv6.*).
enum class FieldScope : std::uint8_t { Any, A11, MobileIp, Ipv4, Ipv6 };

inline constexpr std::size_t kMostIdentifiersPerField = 2;

struct Field {
  std::string_view name;
  FieldType type = FieldType::Integer;
  FieldSource source = FieldSource::Attribute;
  std::array<std::int32_t, kMostIdentifiersPerField> identifiers{};
  std::size_t identifierCount = 0;
  FieldScope scope = FieldScope::Any;
  // For the scope of a protocol: the identifier of its message type, which
  // the frame must report.
  std::int32_t scopeIdentifier = 0;

  std::span<const std::int32_t> Identifiers() const noexcept {
    return std::span(identifiers).first(identifierCount);
  }
};

class FieldCatalogue {
 public:
  FieldCatalogue();

  // The field of that name (alias, tshark's name or schema name), or nullptr.
  const Field* Find(std::string_view name) const noexcept;
  // The names nearest to `name`, nearest first, at most `most` of them.
  std::vector<std::string_view> ClosestNames(std::string_view name, std::size_t most) const;
  // What a message that `name` is not a field adds: why it is none, for a
  // name of tshark's that stands for no field here, else the nearest names
  // ("; did you mean a or b?"), or nothing.
  std::string UnknownNameAdvice(std::string_view name) const;
  // Every field in the order --fields-list prints them.
  std::span<const Field> Fields() const noexcept { return fields_; }
  // The table --fields-list prints: name, type, what it holds.
  std::string ListText() const;

 private:
  std::vector<Field> fields_;
  std::vector<std::string> descriptions_;
};

const char* FieldTypeName(FieldType type) noexcept;

}  // namespace qvanalyze
