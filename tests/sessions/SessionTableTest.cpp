// The table shows each session as a line under the heading, its cells in
// columns as wide as the fields make them or as their widest cell,
// whatever the values.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "analyzer/sessions/SessionSinks.h"
#include "tests/sessions/WrittenText.h"

namespace qvsessions {
namespace {

IpAddress Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.bytes = {a, b, c, d};
  return address;
}

// Answered transactions with these response times.
std::vector<Transaction> AnsweredIn(std::initializer_list<std::int64_t> responses) {
  std::vector<Transaction> transactions;
  for (const std::int64_t response : responses) {
    Transaction& transaction = transactions.emplace_back();
    transaction.requestFrame = 1;
    transaction.answerFrame = 2;
    transaction.answerMicros = response;
  }
  return transactions;
}

Session TypicalA11() {
  Session row;
  row.number = 3;
  row.protocol = Protocol::A11;
  row.state = SessionState::ReleasedByPdsn;
  row.hasImsi = true;
  row.firstMicros = 1700000000250000;
  row.lastMicros = 1700000049165347;
  row.pcf = Ipv4(10, 1, 0, 2);
  row.pdsn = Ipv4(10, 2, 0, 2);
  row.psi = 4097;
  row.imsi = 1010000000001;
  row.requests = 4;
  row.codes[0] = {0, 4};
  row.updates = 1;
  row.acknowledges = 1;
  row.reregistrations = 2;
  row.minResponse = 2583;
  row.maxResponse = 7601;
  row.transactions = AnsweredIn({7601, 2583, 3465});
  row.airlink = {1, 1, 1, 0};
  return row;
}

// Every value at an extreme: IPv6, an NAI of bytes to escape, times before
// 1970 and after 9999, counts wider than their columns.
Session Extreme() {
  Session row;
  row.number = UINT64_MAX;
  row.protocol = Protocol::MobileIp;
  row.state = SessionState::ReleasedByPdsn;
  row.firstMicros = -1;
  row.lastMicros = 253402300800000000;
  row.pcf.version = 6;
  row.pcf.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64};
  row.pdsn = Ipv4(255, 255, 255, 255);
  row.nai = std::string("mn\"\\\x01\xff", 6) + std::string(57, 'x');
  row.requests = UINT32_MAX;
  row.retransmissions = 12345;
  row.codes = {{{0, 1}, {136, 2}, {255, UINT32_MAX}, {1, 7}}};
  row.otherCodes = 9;
  row.minResponse = 0;
  row.maxResponse = INT64_MAX;
  row.airlink = {UINT32_MAX, 0, 0, 1};
  row.redirectedFrom = 1;
  row.handoffTo = UINT64_MAX;
  return row;
}

// The table of the sessions, its heading and rows, the last one's session
// still open at the end.
std::string Table(const std::vector<Session>& sessions) {
  TableSpool spool;
  for (std::size_t index = 0; index < sessions.size(); ++index) spool.SessionEnded(sessions[index], index + 1 == sessions.size());
  return spool.Heading() + WrittenText([&](std::FILE* file) { spool.WriteRows(file); });
}

TEST(SessionTableTest, RowsShowUnderTheHeadingInColumnsAsWideAsTheirWidestCell) {
  EXPECT_EQ(Table({TypicalA11()}),
            "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n"
            "     #  proto  first                        last                            duration s  PCF -> PDSN  "
            "                      PSI         subscriber         state                     req   rtx  unans  replies"
            "         upd/ack  rereg  response ms min/med/max     airlink setup/start/stop/sdb  link\n"
            "     3  A11    2023-11-14T22:13:20.250000Z  2023-11-14T22:14:09.165347Z      48.915347  10.1.0.2 -> 10.2.0.2"
            "               4097        001010000000001    released by PDSN (open)     4     0      0  0:4             "
            "1/1          2  2.583/3.465/7.601           1/1/1/0\n");
  // Every column as wide as its widest cell: the extreme row's numbers,
  // times, addresses and NAI widen theirs, and the typical row follows.
  EXPECT_EQ(Table({TypicalA11(), Extreme()}),
            "Sessions (Mobile IP: the mobile node or foreign agent -> the home agent)\n"
            "                   #  proto  first                        last                                   duration s"
            "  PCF -> PDSN                        PSI         subscriber" + std::string(65, ' ') +
                "state                                 req    rtx  unans  replies                               upd/ack  rereg"
                "  response ms min/med/max       airlink setup/start/stop/sdb  link\n"
                "                   3  A11    2023-11-14T22:13:20.250000Z  2023-11-14T22:14:09.165347Z             48.915347"
                "  10.1.0.2 -> 10.2.0.2               4097        001010000000001" + std::string(60, ' ') +
                "released by PDSN                        4      0      0  0:4                                   1/1          2"
                "  2.583/3.465/7.601             1/1/1/0\n"
                "18446744073709551615  MIP    1969-12-31T23:59:59.999999Z  10000-01-01T00:00:00.000000Z  253402300800.000001"
                "  2001:db8::64 -> 255.255.255.255    -           \"mn\\\"\\\\\\x01\\xff" + std::string(57, 'x') +
                "\"  released by home agent (open)  4294967295  12345      0  0:1,136:2,255:4294967295,1:7,other:9  0/0"
                "          0  0.000/-/9223372036854775.807  4294967295/0/0/1              redirected from #1, handoff to "
                "#18446744073709551615\n");
}

}  // namespace
}  // namespace qvsessions
