#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/shared_main/FormatIntrospection.h"
#include "host/RegistrationStatuses.h"
#include "host/SharedMain.h"
#include "tests/support/DecoderHarness.h"
#include "tests/support/HostFakes.h"

namespace {

using test::Call;
using test::CallU64;
using test::DecodeFrameBytes;
using test::Id;
using test::SinkCall;

// Code 136, lifetime 1800, home 10.0.0.1, agent 192.168.1.1, identification
// 00 00 00 01 00 00 00 02, then a Mobile-Home Authentication Extension with
// Length 4.
const std::vector<BYTE> kReply = {3,    0x88, 0x07, 0x08, 10, 0, 0, 1,    192,  168,  1,    1, 0, 0,
                                  0,    1,    0,    0,    0,  2, 32, 4, 0xDE, 0xAD, 0xBE, 0xEF};
// Reserved bytes set, home 10.0.0.1, agent 192.168.1.1, identification 01..08.
const std::vector<BYTE> kUpdate = {20, 0xAA, 0xBB, 0xCC, 10, 0, 0, 1, 192, 168, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8};
// Status 131, home 10.0.0.1, care-of 172.16.0.9, identification 01..08.
const std::vector<BYTE> kAck = {21, 0xAA, 0xBB, 131, 10, 0, 0, 1, 172, 16, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8};

// What the host's formatter makes of `value` in `group`.
std::string HostText(FormatGroup group, std::size_t value) {
  CString text;
  GetFormatGroupManager()->fgFormatValue(text, group, static_cast<double>(value), 0, kUnitNone);
  return text.GetString();
}

std::vector<BYTE> WithByte(std::vector<BYTE> payload, std::size_t offset, BYTE value) {
  payload[offset] = value;
  return payload;
}

// With text the host's formatter is asked once per status line.
TEST(RegistrationReplyTest, TheFormatterIsAskedOncePerStatusLine) {
  const long before = qvo_shared::FormatValueCalls();
  DecodeFrameBytes(kReply, 699, true);
  DecodeFrameBytes(kAck, 434, true);
  DecodeFrameBytes(kUpdate, 699, true);
  EXPECT_EQ(qvo_shared::FormatValueCalls(), before + 2);
}

// Each message on A11, its text compared whole.
TEST(RegistrationReplyTest, WholeTextOfEachMessage) {
  struct Case {
    const char* name;
    const std::vector<BYTE>* message;
    const char* text;
  };
  const Case cases[] = {
      {"reply", &kReply,
       "*** 3GPP2 R-P Signaling Frame ***\n"
       "Registration Reply\n"
       "Status: Registration Denied - unknown PDSN address \n"
       "Lifetime: 1800 \n"
       "Home Address: 10.0.0.1 \n"
       "Home Agent: 192.168.1.1 \n"
       "Identification: 00 00 00 01 00 00 00 02\n"
       "*** Mobile-Home Authentication Extension ***\n"
       "SPI: de ad be ef\n"
       "Authenticator:\n"},
      {"update", &kUpdate,
       "*** 3GPP2 R-P Signaling Frame ***\n"
       "Registration Update\n"
       "Home Address: 10.0.0.1 \n"
       "Home Agent: 192.168.1.1 \n"
       "Identification: 01 02 03 04 05 06 07 08\n"},
      {"acknowledge", &kAck,
       "*** 3GPP2 R-P Signaling Frame ***\n"
       "Registration Acknowledge\n"
       "Status: Update Denied - sending node failed authentication \n"
       "Home Address: 10.0.0.1 \n"
       "Care-of Address: 172.16.0.9 \n"
       "Identification: 01 02 03 04 05 06 07 08\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFrameBytes(*c.message, 699).text, c.text) << c.name;
}

TEST(RegistrationReplyTest, ReplyDiffersBetweenA11AndMobileIp) {
  struct Case {
    std::uint32_t port;
    BYTE code;
    FormatGroup group;
    std::vector<SinkCall> calls;
  };
  const SinkCall home = Call(Id("ATTR_ID_MIP_HOME_ADDRESS"), "AddUInt32", 0x0A000001);
  const SinkCall agent = Call(Id("ATTR_ID_MIP_HOME_AGENT"), "AddUInt32", 0xC0A80101);
  const SinkCall identification = CallU64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0x0000000100000002ULL);
  const SinkCall extension = Call(Id("ATTR_ID_MIP_EXTENSION"), "AddUInt8", 32);
  const SinkCall a11Type = Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", 3);
  const SinkCall a11Sender = Call(Id("ATTR_ID_A11_PDSN_MSG"), "AddUInt8", 3);
  const SinkCall a11Lifetime = Call(Id("ATTR_ID_A11_SESSION_LIFETIME"), "AddUInt16", 1800);
  const SinkCall mipType = Call(Id("ATTR_ID_MIP_MESSAGE_TYPE"), "AddUInt8", 3);
  const Case cases[] = {
      {699, 0, kFormatGroupA11ReplyCode,
       {a11Type, a11Sender, Call(Id("ATTR_ID_A11_REG_REPLY_CODE"), "AddUInt8", 0), a11Lifetime, home, agent,
        identification, extension}},
      // A rejected A11 reply carries two PDSN message values, 3 and the code.
      {699, 136, kFormatGroupA11ReplyCode,
       {a11Type, a11Sender, Call(Id("ATTR_ID_A11_REG_REPLY_CODE"), "AddUInt8", 136),
        Call(Id("ATTR_ID_A11_PDSN_MSG"), "AddUInt8", 136), a11Lifetime, home, agent, identification, extension}},
      // Mobile IP: no sender attribute and no lifetime attribute.
      {434, 64, kFormatGroupMobileIpReplyCode,
       {mipType, Call(Id("ATTR_ID_MIP_REG_REPLY_CODE"), "AddUInt8", 64), home, agent, identification, extension}},
      {0, 136, kFormatGroupMobileIpReplyCode,
       {mipType, Call(Id("ATTR_ID_MIP_REG_REPLY_CODE"), "AddUInt8", 136), home, agent, identification,
        extension}},
  };
  for (const Case& c : cases) {
    const test::Decoded result = DecodeFrameBytes(WithByte(kReply, 1, c.code), c.port);
    EXPECT_EQ(result.calls, c.calls) << c.port << " " << int{c.code};
    const std::string status = "Registration Reply\nStatus: " + HostText(c.group, c.code) + " \nLifetime: 1800 \n";
    EXPECT_NE(result.text.find(status), std::string::npos) << c.port << " " << int{c.code} << "\n" << result.text;
  }
}

TEST(RegistrationReplyTest, AcknowledgeFormatsTheStatusPosition) {
  struct Case {
    BYTE status;
    std::size_t position;
  };
  // 130 is not in the table and falls back to position 0, as 255 does.
  const Case cases[] = {{0, 1}, {131, 4}, {134, 6}, {255, 0}, {130, 0}, {128, 2}, {133, 5}};
  for (const Case& c : cases) {
    const std::string text = DecodeFrameBytes(WithByte(kAck, 3, c.status), 699).text;
    const std::string status = "Registration Acknowledge\nStatus: " + HostText(kFormatGroupUpdateStatus, c.position) +
                               " \nHome Address: ";
    EXPECT_NE(text.find(status), std::string::npos) << int{c.status} << "\n" << text;
  }
}

TEST(RegistrationReplyTest, AcknowledgeAttributesOnEitherPort) {
  const SinkCall home = Call(Id("ATTR_ID_MIP_HOME_ADDRESS"), "AddUInt32", 0x0A000001);
  const SinkCall careOf = Call(Id("ATTR_ID_MIP_CARE_OF_ADDRESS"), "AddUInt32", 0xAC100009);
  const SinkCall identification = CallU64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0x0102030405060708ULL);
  const SinkCall a11Type = Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", 21);
  const SinkCall a11Sender = Call(Id("ATTR_ID_A11_PCF_MSG"), "AddUInt8", 21);

  EXPECT_EQ(DecodeFrameBytes(kAck, 699).calls,
            (std::vector<SinkCall>{a11Type, a11Sender, Call(Id("ATTR_ID_A11_REG_UPDATE_STATUS"), "AddUInt8", 131),
                                   Call(Id("ATTR_ID_A11_PCF_MSG"), "AddUInt8", 131), home, careOf, identification}));
  EXPECT_EQ(DecodeFrameBytes(WithByte(kAck, 3, 0), 699).calls,
            (std::vector<SinkCall>{a11Type, a11Sender, Call(Id("ATTR_ID_A11_REG_UPDATE_STATUS"), "AddUInt8", 0), home,
                                   careOf, identification}));
  const test::Decoded mobileIp = DecodeFrameBytes(kAck, 434);
  EXPECT_EQ(mobileIp.calls, (std::vector<SinkCall>{Call(Id("ATTR_ID_MIP_MESSAGE_TYPE"), "AddUInt8", 21),
                                                   Call(Id("ATTR_ID_MIP_REG_UPDATE_STATUS"), "AddUInt8", 131), home,
                                                   careOf, identification}));
  EXPECT_NE(mobileIp.text.find("Status: " + HostText(kFormatGroupUpdateStatus, 4) + " \n"), std::string::npos);
}

TEST(RegistrationReplyTest, UpdateIgnoresItsReservedBytesAndThePort) {
  std::vector<BYTE> zeroed = kUpdate;
  zeroed[1] = zeroed[2] = zeroed[3] = 0;
  EXPECT_EQ(DecodeFrameBytes(zeroed, 699).calls, DecodeFrameBytes(kUpdate, 699).calls);
  EXPECT_EQ(DecodeFrameBytes(zeroed, 699).text, DecodeFrameBytes(kUpdate, 699).text);

  const std::vector<SinkCall> fields = {Call(Id("ATTR_ID_MIP_HOME_ADDRESS"), "AddUInt32", 0x0A000001),
                                        Call(Id("ATTR_ID_MIP_HOME_AGENT"), "AddUInt32", 0xC0A80101),
                                        CallU64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0x0102030405060708ULL)};
  std::vector<SinkCall> a11 = {Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", 20),
                               Call(Id("ATTR_ID_A11_PDSN_MSG"), "AddUInt8", 20)};
  a11.insert(a11.end(), fields.begin(), fields.end());
  std::vector<SinkCall> mobileIp = {Call(Id("ATTR_ID_MIP_MESSAGE_TYPE"), "AddUInt8", 20)};
  mobileIp.insert(mobileIp.end(), fields.begin(), fields.end());
  EXPECT_EQ(DecodeFrameBytes(kUpdate, 699).calls, a11);
  EXPECT_EQ(DecodeFrameBytes(kUpdate, 434).calls, mobileIp);
}

TEST(RegistrationReplyTest, TheChainBeginsAfterTheFixedPart) {
  // 20 bytes: no extension; one byte more: an extension of which only the
  // type is there, recorded and not read further.
  for (const std::vector<BYTE>* payload : {&kReply, &kUpdate, &kAck}) {
    const std::vector<BYTE> fixedPart(payload->begin(), payload->begin() + 20);
    const test::Decoded exact = DecodeFrameBytes(fixedPart, 699);
    for (const SinkCall& call : exact.calls) EXPECT_NE(call.id, Id("ATTR_ID_MIP_EXTENSION"));
    std::vector<BYTE> typeOnly = fixedPart;
    typeOnly.push_back(32);
    const test::Decoded result = DecodeFrameBytes(typeOnly, 699);
    EXPECT_EQ(result.calls.back(), Call(Id("ATTR_ID_MIP_EXTENSION"), "AddUInt8", 32));
    EXPECT_EQ(result.calls.size(), exact.calls.size() + 1);
    EXPECT_EQ(result.text, exact.text);
  }
}

TEST(RegistrationReplyTest, UpdateStatusPositions) {
  const std::pair<BYTE, std::size_t> cases[] = {{255, 0}, {0, 1}, {134, 6}, {136, 0}};
  for (const auto& [code, position] : cases) EXPECT_EQ(StatusPosition(kUpdateStatuses, code), position) << int{code};
}

}  // namespace
