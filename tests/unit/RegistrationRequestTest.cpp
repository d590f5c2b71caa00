/*
 * Decodes a 24-byte registration request (type 1) as A11 on port 699 and as Mobile IP on ports 434
 * and 0, and checks the text and the attribute calls. Most tests copy the one constant request and
 * change single bytes by offset: 0 is the type, 1 the flags, 2 and 3 the lifetime, 16 the start of
 * the identification. Unknown types and the end of the fixed part are covered as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/Decoders.h"
#include "module/DecodeMIP.h"
#include "tests/support/DecoderHarness.h"
#include "tests/support/HostFakes.h"

namespace {

using test::Call;
using test::CallU64;
using test::DecodeFrameBytes;
using test::Id;

// Holding the object to the size of one pointer means that a data member added to the decoder
// stops the build here.
static_assert(sizeof(CDecodeMIP) == sizeof(void*), "the decoder object carries nothing but its operations");

// Flags 0x0A, lifetime 1800, home 10.0.0.1, agent 192.168.1.1,
// care-of 172.16.0.9, identification 00 00 00 01 00 00 00 02.
const std::vector<BYTE> kRequest = {1,    0x0A, 0x07, 0x08, 10, 0, 0, 1, 192, 168, 1, 1, 172, 16, 0, 9,
                                    0x00, 0x00, 0x00, 0x01, 0,  0, 0, 2};

// Flag lines run from the lowest bit up. 0x0A is binary 00001010, so bit 1 (Reverse Tunneling) and
// bit 3 (GRE Encapsulation) read yes and the other six read no.
TEST(RegistrationRequestTest, WholeTextOfAnA11Request) {
  const test::Decoded result = DecodeFrameBytes(kRequest, 699);
  EXPECT_EQ(result.text,
            "*** 3GPP2 R-P Signaling Frame ***\n"
            "Registration Request\n"
            "Flags:\n"
            "  Reserved Bit: no\n"
            "  Reverse Tunneling: yes\n"
            "  V.J. Compression: no\n"
            "  GRE Encapsulation: yes\n"
            "  Minimal Encapsulation: no\n"
            "  Decapsulation by mobile node: no\n"
            "  Broadcast Datagrams: no\n"
            "  Simultaneous Bindings: no\n"
            "Lifetime: 1800 \n"
            "Home Address: 10.0.0.1 \n"
            "Home Agent: 192.168.1.1 \n"
            "Care-of-Address: 172.16.0.9 \n"
            "Identification: 00 00 00 01 00 00 00 02\n");
}

// The flags appear in the text only; no attribute is expected for them between the sender and the
// lifetime.
TEST(RegistrationRequestTest, A11AttributesInWireOrder) {
  const test::Decoded result = DecodeFrameBytes(kRequest, 699);
  const std::vector<test::SinkCall> expected = {
      Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", 1),
      Call(Id("ATTR_ID_A11_PCF_MSG"), "AddUInt8", 1),
      Call(Id("ATTR_ID_A11_SESSION_LIFETIME"), "AddUInt16", 1800),
      Call(Id("ATTR_ID_MIP_HOME_ADDRESS"), "AddUInt32", 0x0A000001),
      Call(Id("ATTR_ID_MIP_HOME_AGENT"), "AddUInt32", 0xC0A80101),
      Call(Id("ATTR_ID_MIP_CARE_OF_ADDRESS"), "AddUInt32", 0xAC100009),
      CallU64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0x0000000100000002ULL),
  };
  EXPECT_EQ(result.calls, expected);
}

TEST(RegistrationRequestTest, MobileIpOnPort434AndPort0) {
  for (const std::uint32_t port : {434u, 0u}) {
    const test::Decoded result = DecodeFrameBytes(kRequest, port);
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // check.
    EXPECT_EQ(result.text.rfind("*** Mobile IP Frame ***\nRegistration Request\n", 0), 0u);
    // Six calls are one fewer than for A11, because the sender attribute is absent. The assertion
    // stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(result.calls.size(), 6u);
    EXPECT_EQ(result.calls[0], Call(Id("ATTR_ID_MIP_MESSAGE_TYPE"), "AddUInt8", 1));
    EXPECT_EQ(result.calls[1], Call(Id("ATTR_ID_MIP_SESSION_LIFETIME"), "AddUInt16", 1800));
  }
}

TEST(RegistrationRequestTest, FlagLinesFollowTheBits) {
  std::vector<BYTE> request = kRequest;
  request[1] = 0xFF;
  std::string text = DecodeFrameBytes(request, 434).text;
  EXPECT_EQ(text.find(": no\n"), std::string::npos);
  // With only the highest bit set, the last flag line must turn to yes while the first stays no,
  // which fails if the bits are walked in the opposite order.
  request[1] = 0x80;
  text = DecodeFrameBytes(request, 434).text;
  EXPECT_NE(text.find("  Reserved Bit: no\n"), std::string::npos);
  EXPECT_NE(text.find("  Simultaneous Bindings: yes\n"), std::string::npos);
}

TEST(RegistrationRequestTest, WideValuesAreUnsigned) {
  std::vector<BYTE> request = kRequest;
  request[2] = 0xFF;
  request[3] = 0xFF;
  // Byte 16 is the identification's highest byte, so 0x80 sets the top bit of the 64-bit value.
  // Likewise, lifetime FF FF must read 65535 and not -1.
  request[16] = 0x80;
  const test::Decoded result = DecodeFrameBytes(request, 434);
  EXPECT_EQ(result.calls[1], Call(Id("ATTR_ID_MIP_SESSION_LIFETIME"), "AddUInt16", 65535));
  EXPECT_EQ(result.calls[5], CallU64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0x8000000100000002ULL));
  EXPECT_NE(result.text.find("Lifetime: 65535 \n"), std::string::npos);
  EXPECT_NE(result.text.find("Identification: 80 00 00 01 00 00 00 02\n"), std::string::npos);
}

TEST(RegistrationRequestTest, UnknownMessageTypesYieldBannerAndTypeOnly) {
  // 2 and 22 lie right beside the known types 1, 3 and 21; 0 and 255 are the ends of the byte's
  // range. The bytes after the type still form a full request, yet nothing of them may be shown or
  // reported.
  for (const BYTE type : {BYTE{2}, BYTE{22}, BYTE{0}, BYTE{255}}) {
    std::vector<BYTE> payload = kRequest;
    payload[0] = type;
    const test::Decoded result = DecodeFrameBytes(payload, 699);
    EXPECT_EQ(result.text, "*** 3GPP2 R-P Signaling Frame ***\n");
    EXPECT_EQ(result.calls, std::vector<test::SinkCall>{Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", type)});
  }
}

// A request's fixed part is 24 bytes, four more than that of a reply, update or acknowledge, so a
// chain started at byte 20 would take the identification's tail for an extension.
TEST(RegistrationRequestTest, ExactlyTheFixedPartHasNoExtensions) {
  const test::Decoded result = DecodeFrameBytes(kRequest, 434);
  for (const test::SinkCall& call : result.calls) EXPECT_NE(call.id, Id("ATTR_ID_MIP_EXTENSION"));
}

}  // namespace
