// A decoded frame's values as fields read them: every occurrence of a field,
// in the order the frame holds them. This is the one place that reads the
// record of what the decoder reported; the display filter and the fields
// output see frames only through it.
#pragma once

#include <cstdint>
#include <string_view>

#include "analyzer/plugin/DecodedFrame.h"
#include "analyzer/fields/FieldCatalogue.h"

namespace qvanalyze {

// Any 64-bit integer, signed or not, as a sign and a magnitude.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;

  static Integer FromUnsigned(std::uint64_t value) noexcept { return {false, value}; }
  static Integer FromSigned(std::int64_t value) noexcept {
    return value < 0 ? Integer{true, 0 - static_cast<std::uint64_t>(value)} : Integer{false, static_cast<std::uint64_t>(value)};
  }
  // The value as the two's complement bits of the sink's records.
  std::uint64_t Bits() const noexcept { return negative ? 0 - magnitude : magnitude; }
};

// Negative, zero or positive as `left` is less than, equal to or greater than `right`.
inline int Compare(const Integer& left, const Integer& right) noexcept {
  if (left.negative != right.negative) return left.negative ? -1 : 1;
  if (left.magnitude == right.magnitude) return 0;
  const bool less = left.magnitude < right.magnitude;
  return (less != left.negative) ? -1 : 1;
}

// One occurrence of a field.
struct FieldValue {
  enum class Kind : std::uint8_t { Integer, Text, Address, Empty };
  Kind kind = Kind::Empty;
  Integer integer;
  std::string_view text;
  const IpAddress* address = nullptr;
  // A time's digits of a second as the capture gives them (its value is in
  // nanoseconds whatever they are).
  int fractionDigits = 9;
};

class FrameValues {
 public:
  explicit FrameValues(const DecodedFrame& frame) noexcept : frame_(frame) {}

  const DecodedFrame& Frame() const noexcept { return frame_; }

  // Calls `visit(const FieldValue&)` for each occurrence of `field` in turn
  // until it returns true; whether one did.
  template <typename Visit>
  bool AnyOccurrence(const Field& field, Visit&& visit) const {
    if (!InProtocolScope(field)) return false;
    FieldValue value;
    value.kind = FieldValue::Kind::Integer;
    switch (field.source) {
      case FieldSource::Attribute: return AnyAttribute(field, visit);
      case FieldSource::FrameNumber: value.integer = Integer::FromUnsigned(frame_.frameNumber); break;
      case FieldSource::Time:
        value.integer = TimeValue(frame_.seconds, Nanoseconds());
        value.fractionDigits = frame_.fractionDigits;
        break;
      case FieldSource::Source:
      case FieldSource::Destination: return AnyAddress(field, visit);
      case FieldSource::SourcePort: value.integer = Integer::FromUnsigned(frame_.datagram->sourcePort); break;
      case FieldSource::DestinationPort: value.integer = Integer::FromUnsigned(frame_.datagram->destinationPort); break;
      case FieldSource::Bytes: value.integer = Integer::FromUnsigned(frame_.datagram->payload.size()); break;
      case FieldSource::Truncated: value.integer = Integer::FromUnsigned(frame_.datagram->truncated ? 1 : 0); break;
      case FieldSource::Protocol: return AnyProtocol(field, visit);
    }
    return visit(static_cast<const FieldValue&>(value));
  }

  static constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
  // The seconds a time in nanoseconds holds, either way (292 years).
  static constexpr std::int64_t kLargestSeconds = INT64_MAX / kNanosecondsPerSecond - 1;

  // A time in nanoseconds; one beyond what 64 bits hold (a capture file can
  // claim any time) as the largest or smallest there is.
  static Integer TimeValue(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
    if (seconds > kLargestSeconds) return Integer::FromSigned(INT64_MAX);
    if (seconds < -kLargestSeconds) return Integer::FromSigned(INT64_MIN);
    return Integer::FromSigned(seconds * kNanosecondsPerSecond + nanoseconds);
  }

 private:
  // The fraction of the frame's second, in nanoseconds.
  std::int64_t Nanoseconds() const noexcept {
    std::int64_t nanoseconds = frame_.fraction;
    for (int digits = frame_.fractionDigits; digits < 9; ++digits) nanoseconds *= 10;
    for (int digits = frame_.fractionDigits; digits > 9; --digits) nanoseconds /= 10;
    return nanoseconds;
  }

  // Whether the frame is a message of the field's protocol, where it has one.
  bool InProtocolScope(const Field& field) const noexcept {
    if (field.scope != FieldScope::A11 && field.scope != FieldScope::MobileIp) return true;
    for (const RecordedAttribute& attribute : frame_.decoded->attributes) {
      if (attribute.id == field.scopeIdentifier) return true;
    }
    return false;
  }

  // The datagram's address; for a field of one IP version, that of each
  // header of that version, the tunnels' outer ones first. MPLS straight
  // in GRE has no IP header of its own: its outer addresses, the GRE's,
  // are taken once.
  template <typename Visit>
  bool AnyAddress(const Field& field, Visit& visit) const {
    const bool source = field.source == FieldSource::Source;
    const auto visitAddress = [&visit](const IpAddress& address) {
      FieldValue value;
      value.kind = FieldValue::Kind::Address;
      value.address = &address;
      return visit(static_cast<const FieldValue&>(value));
    };
    const Datagram& datagram = *frame_.datagram;
    const IpAddress& innermost = source ? datagram.source : datagram.destination;
    if (field.scope != FieldScope::Ipv4 && field.scope != FieldScope::Ipv6) return visitAddress(innermost);
    const std::uint8_t version = field.scope == FieldScope::Ipv4 ? 4 : 6;
    const Tunnel* previous = nullptr;
    for (const Tunnel& tunnel : datagram.path.View()) {
      const bool sharesHeader = tunnel.kind == Encapsulation::Mpls && previous != nullptr &&
                                previous->kind == Encapsulation::Gre && previous->hasOuterAddresses &&
                                previous->outerSource == tunnel.outerSource &&
                                previous->outerDestination == tunnel.outerDestination;
      previous = &tunnel;
      if (!tunnel.hasOuterAddresses || sharesHeader) continue;
      const IpAddress& outer = source ? tunnel.outerSource : tunnel.outerDestination;
      if (outer.version == version && visitAddress(outer)) return true;
    }
    return innermost.version == version && visitAddress(innermost);
  }

  template <typename Visit>
  bool AnyAttribute(const Field& field, Visit& visit) const {
    const auto ids = field.Identifiers();
    for (const RecordedAttribute& attribute : frame_.decoded->attributes) {
      if (attribute.id != ids[0] && (ids.size() < 2 || attribute.id != ids[1])) continue;
      FieldValue value;
      switch (attribute.operation) {
        case SinkOperation::AddString:
          value.kind = FieldValue::Kind::Text;
          value.text = frame_.decoded->sink->StringValue(attribute);
          break;
        case SinkOperation::AddEmpty: value.kind = FieldValue::Kind::Empty; break;
        default:
          value.kind = FieldValue::Kind::Integer;
          value.integer = IsSignedOperation(attribute.operation) ? Integer::FromSigned(attribute.SignedValue())
                                                                 : Integer::FromUnsigned(attribute.bits);
      }
      if (visit(static_cast<const FieldValue&>(value))) return true;
    }
    return false;
  }

  // The protocol whose message type the frame reports.
  template <typename Visit>
  bool AnyProtocol(const Field& field, Visit& visit) const {
    static constexpr std::string_view kProtocolNames[] = {"a11", "mip"};
    for (const RecordedAttribute& attribute : frame_.decoded->attributes) {
      for (std::size_t index = 0; index < field.identifierCount; ++index) {
        if (attribute.id != field.identifiers[index]) continue;
        FieldValue value;
        value.kind = FieldValue::Kind::Text;
        value.text = kProtocolNames[index];
        if (visit(static_cast<const FieldValue&>(value))) return true;
      }
    }
    return false;
  }

  const DecodedFrame& frame_;
};

}  // namespace qvanalyze
