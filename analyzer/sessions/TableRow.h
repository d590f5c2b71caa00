// What the session table shows of one session, and that as a compact
// record: sessions end long before the table is printed, so each ended
// session is kept as a record of a few tens of bytes (numbers as
// variable-length integers, IPv4 addresses in four bytes) and formatted
// only when the table is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/sessions/Session.h"

namespace qvsessions {

struct TableRow {
  std::uint64_t number = 0;
  Protocol protocol = Protocol::None;
  SessionState state = SessionState::SettingUp;
  bool open = false;
  bool hasImsi = false;
  std::int64_t firstMicros = 0;
  std::int64_t lastMicros = 0;
  IpAddress pcf;
  IpAddress pdsn;
  std::uint32_t psi = 0;
  std::uint64_t imsi = 0;
  std::uint32_t homeAddress = 0;
  std::string nai;
  std::uint32_t requests = 0;
  std::uint32_t retransmissions = 0;
  std::uint32_t unanswered = 0;
  std::array<CodeCount, kCodesKept> codes{};
  std::uint32_t otherCodes = 0;
  std::uint32_t updates = 0;
  std::uint32_t acknowledges = 0;
  std::uint32_t reregistrations = 0;
  std::int64_t minResponse = -1;  // microseconds, -1 for none
  std::int64_t medianResponse = -1;
  std::int64_t maxResponse = -1;
  std::array<std::uint32_t, kAirlinkRecordKinds> airlink{};
  std::uint64_t redirectedFrom = 0;
  std::uint64_t redirectedTo = 0;
  std::uint64_t handoffFrom = 0;
  std::uint64_t handoffTo = 0;

  bool operator==(const TableRow&) const = default;
};

// `open`: the run ended with the session still open.
void RowOf(const Session& session, bool open, TableRow& row);

// The row as a record appended to `out`: its length, then its values.
void AppendRecord(std::string& out, const TableRow& row);
// The record at the front of `in` into `row`, taken off `in`; false, with
// `in` left as it was, when no whole record is there.
bool TakeRecord(std::string_view& in, TableRow& row);

}  // namespace qvsessions
