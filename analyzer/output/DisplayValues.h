// Attribute values in the form that reads best, as the host's schema gives
// each attribute: dotted addresses, IMSIs of 15 digits, Identifications in
// hexadecimal with the NTP time they usually hold, BSIDs as their 12
// hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/plugin/HostObjects.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvanalyze {

// The largest integer a double holds exactly (2^53 - 1): JSON readers that
// parse numbers into doubles lose digits beyond it.
inline constexpr std::uint64_t kLargestExactJsonInteger = (std::uint64_t{1} << 53) - 1;

// Appends the display form of an integer attribute value (`bits` as the sink
// recorded it, two's complement when `isSigned`), and returns true; returns
// false and appends nothing when the form is Number or Text.
bool AppendDisplayValue(std::string& out, qvo_shared::DisplayForm form, std::uint64_t bits, bool isSigned);

// The display values of one writer's attributes: the schema's forms looked
// up once, and the text of the last Identification's second kept, since
// the Identifications of a session share it.
class DisplayValueWriter {
 public:
  DisplayValueWriter();

  // An integer attribute as -a shows it: its display form, where the schema
  // gives it one (true), else nothing (false).
  bool AppendAttribute(std::string& out, const RecordedAttribute& attribute);

  // The member `, "display": "..."` that follows an integer attribute's
  // "value" in JSON: its display form, or the decimal digits of a value
  // beyond 2^53 - 1 either way, which a reader that parses numbers into
  // doubles would round (true); else nothing (false).
  bool AppendJson(std::string& out, const RecordedAttribute& attribute);

 private:
  qvo_shared::DisplayForm FormOf(std::int32_t id) const noexcept;

  std::int32_t firstId_ = 0;
  std::vector<qvo_shared::DisplayForm> forms_;
  std::int64_t second_ = 0;
  std::string secondText_;
};

// 15 digits, leading zeros restored; a value no IMSI has in decimal.
void AppendImsi(std::string& out, std::int64_t imsi);
// 12 upper-case hexadecimal digits, as the BSID is written on the wire; a
// value of more than 48 bits in decimal.
void AppendBsid(std::string& out, std::int64_t bsid);
// 0x and 16 hexadecimal digits, then the NTP time in parentheses.
void AppendIdentification(std::string& out, std::uint64_t identification);

}  // namespace qvanalyze
