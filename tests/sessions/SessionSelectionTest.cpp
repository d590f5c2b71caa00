// Which sessions --subscriber and --psi select, from what a session keeps
// of its first frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/sessions/SessionSelection.h"

namespace qvsessions {
namespace {

// The IMSI is kept as a number, so its leading zeros are gone and 001019876543 and 1019876543 are
// the same session. The PSI is fixed, and the cases that select by PSI rely on 0x104d.
Session WithImsi(std::uint64_t imsi) {
  Session session;
  session.protocol = Protocol::A11;
  session.psi = 0x104d;
  session.hasImsi = true;
  session.imsi = imsi;
  return session;
}

// A binding with its NAI as the tracker keeps it: the first kNaiKept bytes
// and the hash of the whole.
Session WithNai(const std::string& nai) {
  Session session;
  session.protocol = Protocol::MobileIp;
  session.nai = nai.substr(0, kNaiKept);
  session.naiHash = NaiHash(nai);
  return session;
}

TEST(SessionSelectionTest, SubscribersAndPsisSelectTheirSessionsOnly) {
  // 82 bytes, which has to stay above kNaiKept: otherwise the case that gives only the part kept
  // would give the whole NAI and be selected.
  const std::string longNai = std::string(70, 'm') + "@example.com";
  struct Case {
    const char* name;
    std::vector<std::string> subscribers;
    std::vector<std::uint32_t> psis;
    Session session;
    bool selected;
  };
  // A session is selected if any one subscriber or PSI fits: in the last case neither the NAI nor
  // PSI 7 does, but the IMSI is enough. Digits are tried as an IMSI and as an NAI alike. The kept
  // part of a long NAI does not select it, as its hash is not that of the whole. PSI 0 does not
  // pick up a Mobile IP binding, which has no PSI.
  const Case cases[] = {
      {"an IMSI of 12 digits by its number", {"1019876543"}, {}, WithImsi(1019876543), true},
      {"the same with its zeros", {"001019876543"}, {}, WithImsi(1019876543), true},
      {"the same padded to 15", {"000001019876543"}, {}, WithImsi(1019876543), true},
      {"another IMSI", {"1019876544"}, {}, WithImsi(1019876543), false},
      {"its PSI", {}, {0x104d}, WithImsi(1), true},
      {"another PSI", {}, {0x104e}, WithImsi(1), false},
      {"a PSI is an A11 session's", {}, {0}, WithNai("mn1@example.com"), false},
      {"an NAI", {"mn1@example.com"}, {}, WithNai("mn1@example.com"), true},
      {"another NAI", {"mn2@example.com"}, {}, WithNai("mn1@example.com"), false},
      {"an NAI longer than is kept, whole", {longNai}, {}, WithNai(longNai), true},
      {"only the part of it kept", {longNai.substr(0, kNaiKept)}, {}, WithNai(longNai), false},
      {"digits as an NAI", {"3125550100"}, {}, WithNai("3125550100"), true},
      {"one of several", {"mn2@example.com", "1019876543"}, {7}, WithImsi(1019876543), true},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(SessionSelection(test.subscribers, test.psis).Selects(test.session), test.selected) << test.name;
  }
}

}  // namespace
}  // namespace qvsessions
