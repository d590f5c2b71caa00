// The fields of a session, one row each, from which every output of the
// sessions is written: the session table (--sessions), the JSON Lines
// (--sessions-json) and the report's data (--report). Each output walks the
// rows in their order and writes those it has a name for, each value as its
// form says; a field that only some outputs show, or shows differently,
// has a row of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analyzer/sessions/Session.h"

namespace qvsessions {

// How a field's value is written.
enum class Form : std::uint8_t {
  Count,         // a whole number
  Time,          // microseconds since 1970: UTC, in the report milliseconds
  Seconds,       // microseconds, as seconds with six decimals
  Millis,        // microseconds, as milliseconds with three decimals; negative for none
  Flag,          // true or false
  Text,
  Address,       // an IP address
  Codes,         // the reply codes with their counts
  Denial,        // the last denial's code and label
  Transactions,  // the transactions kept
};

// The decimals of Form::Millis and Form::Seconds.
inline constexpr int kMillisDigits = 3;
inline constexpr int kSecondsDigits = 6;

// What the table shows for a value missing, and the subscriber column and
// the report for a session that names no subscriber.
inline constexpr std::string_view kNoValue = "-";

// A session as it ended.
struct EndedSession {
  const Session& session;
  bool open = false;  // the run ended with it still open
};

// A field's value for one session.
struct FieldValue {
  bool present = true;       // false: none (the table shows kNoValue)
  std::uint64_t number = 0;  // Count, Flag
  std::int64_t micros = 0;   // Time, Seconds, Millis
  std::string_view text;     // Text
  bool fromCapture = false;  // Text: bytes from the capture, quoted in the table
  const IpAddress* address = nullptr;  // Address
};

// A whole number, or none.
inline FieldValue CountValue(std::uint64_t number, bool present = true) noexcept {
  FieldValue value;
  value.number = number;
  value.present = present;
  return value;
}

inline FieldValue MicrosValue(std::int64_t micros) noexcept {
  FieldValue value;
  value.micros = micros;
  return value;
}

struct Field {
  std::string_view name{};  // the report's script knows the field by it
  // The table: the heading of the cell the field begins and its width
  // (negative: right-aligned); or what joins it to the cell before.
  std::string_view title{};
  int width = 0;
  std::string_view joiner{};
  // The JSON Lines: the member (`mobileIpKey` for a Mobile IP binding,
  // where it differs), in the object `group` if there is one; a field
  // with no value is null or left out, and a group with no member too.
  std::string_view key{};
  std::string_view mobileIpKey{};
  std::string_view group{};
  bool nullWhenAbsent = false;
  // The report: the short key; rows next to each other with the same one
  // make an array.
  std::string_view shortKey{};
  // The rows for a column database (--sessions-rows): the column and its
  // type in the table shipped for ClickHouse (share/clickhouse/); a value
  // missing is null where the type is Nullable, else written as it is.
  // A Time column holds microseconds since 1970, its name ending in "_us";
  // a Codes column is a Nested pair of arrays, code and count.
  std::string_view column{};
  std::string_view columnType{};
  Form form = Form::Count;
  // Text goes to `scratch` when it is not the session's own.
  FieldValue (*value)(const EndedSession& ended, std::string& scratch) = nullptr;

  bool InTable() const noexcept { return !title.empty() || !joiner.empty(); }
};

std::span<const Field> SessionFields() noexcept;

// The host's label for a reply code.
std::string ReplyCodeLabel(Protocol protocol, std::uint8_t code);
void AppendAddress(std::string& out, const IpAddress& address);
// An IPv4 address's four bytes as one number, the first the highest.
inline std::uint32_t Ipv4Value(const IpAddress& address) noexcept {
  return std::uint32_t{address.bytes[0]} << 24 | std::uint32_t{address.bytes[1]} << 16 |
         std::uint32_t{address.bytes[2]} << 8 | address.bytes[3];
}
// Form::Millis in JSON: "2.583", null for none.
void AppendMillisOrNull(std::string& out, std::int64_t micros);
// Milliseconds below zero too: "-1.500".
void AppendSignedMillis(std::string& out, std::int64_t micros);
// Form::Seconds: "48.915347", 0 for less.
void AppendSeconds(std::string& out, std::int64_t micros);
// The value where the JSON Lines and the report write it alike, as a
// number, a flag, milliseconds or seconds; false for another form.
bool AppendJsonNumber(std::string& out, Form form, const FieldValue& value);
// The text of a Text or an Address value, in `scratch` where it is not the
// value's own.
std::string_view TextOf(const FieldValue& value, std::string& scratch);
// "0:3,136:1": each reply code with its count; empty for none.
void AppendCodes(std::string& out, const Session& session);

// A JSON array: each of `items` written by `append`, `separator` between.
template <typename Items, typename Append>
void AppendArray(std::string& out, const Items& items, std::string_view separator, Append&& append) {
  out += '[';
  for (const auto& item : items) {
    if (out.back() != '[') out += separator;
    append(out, item);
  }
  out += ']';
}

}  // namespace qvsessions
