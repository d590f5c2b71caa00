// Properties every frame keeps, over a list of fixtures that covers each
// message and extension kind: decoded at every length it can be cut to, on
// both protocols, no read leaves the payload (AddressSanitizer watches the
// exactly sized copies); text off changes nothing but the text; a cut
// message yields its complete fields only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/shared_main/FormatIntrospection.h"
#include "tests/support/DecoderHarness.h"
#include "tests/support/HostFakes.h"
#include "tests/unit/ExtensionBytes.h"

namespace {

using test::Concat;
using test::DecodeFrameBytes;
using test::kChallenge;
using test::kMnAaa;
using test::kMobileHome;
using test::kNai;
using test::kSession;
using test::kUpdateAuthentication;

// Fixed parts: flags 0x0A, lifetime 1800, home 10.0.0.1, agent 192.168.1.1,
// care-of 172.16.0.9, identification 00 00 00 01 00 00 00 02 (Request);
// code or status 136 or 131 and the same addresses (Reply, Acknowledge);
// reserved bytes set (Update).
const std::vector<BYTE> kRequest = {1, 0x0A, 0x07, 0x08, 10, 0, 0, 1, 192, 168, 1, 1, 172, 16, 0, 9,
                                    0, 0,    0,    1,    0,  0, 0, 2};
const std::vector<BYTE> kReply = {3, 0x88, 0x07, 0x08, 10, 0, 0, 1, 192, 168, 1, 1, 0, 0, 0, 1, 0, 0, 0, 2};
const std::vector<BYTE> kUpdate = {20, 0xAA, 0xBB, 0xCC, 10, 0, 0, 1, 192, 168, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<BYTE> kAck = {21, 0xAA, 0xBB, 131, 10, 0, 0, 1, 172, 16, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8};

const std::vector<BYTE> kSkipped = {129, 2, 0, 0, 200, 3, 9, 9, 9};
// Accounting: a vendor-specific attribute with a BSID and a record type,
// then an active connection time.
const std::vector<BYTE> kAccounting = {38,   0,   0,   38,  0x00, 0x00, 0x15, 0x9F, 1,   1,   26,  26,
                                       0x00, 0x00, 0x15, 0x9F, 10,   14,   '0',  '1', '2', '3', '4', '5',
                                       '6',  '7', '8', '9', 'A',  'B',  40,   6,    0,   0,   0,   1,
                                       46,   6,   0,   0,   0,    0x78};
// Extensions that cuts of the chain leave in every state: a generalized
// authentication Length of 0x0106, a text with a zero byte, a 20-byte
// authenticator, a Length past the chain's end.
const std::vector<BYTE> kCutProne = {36,  2,   1,   6,   5,   6,   7,   8,   0x0A, 0x0B, 131, 10,  'b', 'o', 'b', 0,
                                     'x', 'y', 'z', 'w', 'v', 'u', 32,  20,  1,    2,    3,   4,   5,   6,   7,   8,
                                     9,   10,  11,  12,  13,  14,  15,  16,  17,   18,   19,  20,  200, 9,   201, 0,
                                     144, 3,   1,   2,   3};
const std::vector<BYTE> kAccessNetworks = {38, 0, 0, 14, 0x00, 0x00, 0x15, 0x9F, 4, 1, 0, 0, 0, 1, 0, 0, 0, 2};

struct Fixture {
  const char* name;
  std::vector<BYTE> payload;
  std::size_t fixedSize;  // of the message, where its extensions begin
};

std::vector<Fixture> Fixtures() {
  return {
      {"A11 request", Concat(Concat(Concat(kRequest, kSession), kAccounting), kMobileHome), 24},
      {"Mobile IP request", Concat(Concat(Concat(kRequest, kNai), kChallenge), kMnAaa), 24},
      {"request with skipped extensions", Concat(Concat(kRequest, kSkipped), kAccessNetworks), 24},
      {"request with extensions that cuts leave in every state", Concat(kRequest, kCutProne), 24},
      {"reply", Concat(Concat(kReply, kSession), kMobileHome), 20},
      {"update", Concat(Concat(kUpdate, kSession), kUpdateAuthentication), 20},
      {"acknowledge", Concat(Concat(kAck, kSession), kUpdateAuthentication), 20},
  };
}

constexpr std::uint32_t kPorts[] = {699, 434};

// With text off the sink sees the same calls and neither the text record nor
// the host's formatter is touched, for every fixture cut at every length.
TEST(DecodingPropertiesTest, TextOffChangesOnlyTheText) {
  for (const Fixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    for (const std::uint32_t port : kPorts) {
      test::ForEachCut(fixture.payload, [&](std::span<const BYTE> cut) {
        const test::Decoded on = DecodeFrameBytes(cut, port, true);
        const long formatted = qvo_shared::FormatValueCalls();
        const test::Decoded off = DecodeFrameBytes(cut, port, false);
        EXPECT_EQ(qvo_shared::FormatValueCalls(), formatted);
        EXPECT_EQ(off.text, "");
        EXPECT_EQ(off.calls, on.calls);
      });
    }
  }
}

// Up to the end of its fixed part a cut message reports a first part of the
// whole message's attributes and text; past it, the chain may read the
// extension it cuts differently, but never past the payload.
TEST(DecodingPropertiesTest, ACutMessageYieldsAFirstPartOfTheWhole) {
  for (const Fixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    for (const std::uint32_t port : kPorts) {
      const test::Decoded whole = DecodeFrameBytes(fixture.payload, port);
      test::ForEachCut(fixture.payload, [&](std::span<const BYTE> cut) {
        const test::Decoded result = DecodeFrameBytes(cut, port);
        if (cut.size() > fixture.fixedSize) return;
        ASSERT_LE(result.calls.size(), whole.calls.size());
        EXPECT_TRUE(std::equal(result.calls.begin(), result.calls.end(), whole.calls.begin()));
        EXPECT_EQ(whole.text.rfind(result.text, 0), 0u);
      });
    }
  }
}

// Each message cut short: how many attributes it reports (the message type
// and, on A11, its sender first) and the line its text ends with.
TEST(DecodingPropertiesTest, TruncatedMessages) {
  struct Case {
    const std::vector<BYTE>* message;
    std::size_t length;
    std::size_t calls;
    const char* lastLine;
  };
  const Case cases[] = {
      {&kRequest, 0, 0, "*** 3GPP2 R-P Signaling Frame ***\n"},
      {&kRequest, 1, 2, "Registration Request\n"},
      {&kRequest, 2, 2, "  Simultaneous Bindings: no\n"},
      {&kRequest, 3, 2, "  Simultaneous Bindings: no\n"},
      {&kRequest, 4, 3, "Lifetime: 1800 \n"},
      {&kRequest, 11, 4, "Home Address: 10.0.0.1 \n"},
      {&kRequest, 12, 5, "Home Agent: 192.168.1.1 \n"},
      {&kRequest, 16, 6, "Care-of-Address: 172.16.0.9 \n"},
      {&kRequest, 23, 6, "Care-of-Address: 172.16.0.9 \n"},
      {&kRequest, 24, 7, "Identification: 00 00 00 01 00 00 00 02\n"},
      {&kReply, 1, 2, "Registration Reply\n"},
      {&kReply, 2, 4, "Status: Registration Denied - unknown PDSN address \n"},
      {&kReply, 3, 4, "Status: Registration Denied - unknown PDSN address \n"},
      {&kReply, 4, 5, "Lifetime: 1800 \n"},
      {&kReply, 11, 6, "Home Address: 10.0.0.1 \n"},
      {&kReply, 19, 7, "Home Agent: 192.168.1.1 \n"},
      {&kReply, 20, 8, "Identification: 00 00 00 01 00 00 00 02\n"},
      {&kUpdate, 1, 2, "Registration Update\n"},
      {&kUpdate, 7, 2, "Registration Update\n"},
      {&kUpdate, 8, 3, "Home Address: 10.0.0.1 \n"},
      {&kUpdate, 19, 4, "Home Agent: 192.168.1.1 \n"},
      {&kUpdate, 20, 5, "Identification: 01 02 03 04 05 06 07 08\n"},
      // The two reserved bytes are stepped over, never read as the status.
      {&kAck, 2, 2, "Registration Acknowledge\n"},
      {&kAck, 3, 2, "Registration Acknowledge\n"},
      {&kAck, 4, 4, "Status: Update Denied - sending node failed authentication \n"},
      {&kAck, 12, 6, "Care-of Address: 172.16.0.9 \n"},
      {&kAck, 19, 6, "Care-of Address: 172.16.0.9 \n"},
      {&kAck, 20, 7, "Identification: 01 02 03 04 05 06 07 08\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{(*c.message)[0]} << " cut at " << c.length);
    const test::Decoded result = DecodeFrameBytes(std::span(*c.message).first(c.length), 699);
    EXPECT_EQ(result.calls.size(), c.calls);
    const std::string last = c.lastLine;
    ASSERT_GE(result.text.size(), last.size());
    EXPECT_EQ(result.text.substr(result.text.size() - last.size()), last);
  }
}

}  // namespace
