// The one reader of a decoded frame's attributes: each value lands in its
// field, found by the identifier the host's schema gives its name.
#include <gtest/gtest.h>

#include "analyzer/sessions/FrameCondenser.h"
#include "host/SharedMain.h"

namespace qvsessions {
namespace {

std::int32_t Id(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

TEST(FrameCondenserTest, EveryAttributeTheSessionsReadLandsInItsField) {
  qvanalyze::RecordingSink sink;
  sink.AddUInt8(Id("ATTR_ID_A11_MESSAGE_TYPE"), 1, 0, 0, 0);
  sink.AddUInt16(Id("ATTR_ID_A11_SESSION_LIFETIME"), 1800, 0, 0, 0);
  sink.AddUInt32(Id("ATTR_ID_MIP_HOME_ADDRESS"), 0, 0, 0, 0);
  sink.AddUInt32(Id("ATTR_ID_MIP_HOME_AGENT"), 0xC6336401, 0, 0, 0);
  sink.AddUInt64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0xE8FE6F8000000000u, 0, 0, 0);
  sink.AddUInt32(Id("ATTR_ID_A11_PSI"), 42177, 0, 0, 0);
  sink.AddInt64(Id("ATTR_ID_CDMA_IMSI"), 1019876543210, 0, 0, 0);
  for (const std::uint32_t type : {1u, 2u, 2u, 3u, 4u, 9u}) sink.AddUInt32(Id("ATTR_ID_CDMA_A11_RECTYPE"), type, 0, 0, 0);
  sink.AddUInt32(Id("ATTR_ID_A11_PANID"), 11, 0, 0, 0);
  sink.AddUInt32(Id("ATTR_ID_A11_CANID"), 22, 0, 0, 0);
  sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "mn1@example.com", 0, 0, 0);

  qvanalyze::Datagram datagram;
  datagram.source.bytes = {192, 0, 2, 10};
  datagram.destination.bytes = {198, 51, 100, 1};
  datagram.sourcePort = 699;
  datagram.destinationPort = 699;
  qvanalyze::DecodedPayload decoded;
  decoded.attributes = sink.Attributes();
  decoded.sink = &sink;
  qvanalyze::FrameReport report;
  report.frameNumber = 5;
  report.seconds = 1700000000;
  report.fraction = 12;
  report.datagram = &datagram;
  report.decoded = &decoded;

  SessionFrame frame;
  frame.psi = 99;  // left from an earlier frame: condensing starts afresh
  FrameCondenser().Condense(report, frame);
  EXPECT_EQ(frame.frameNumber, 5u);
  EXPECT_EQ(frame.micros, 1700000000000012);
  EXPECT_EQ(frame.protocol, Protocol::A11);
  EXPECT_EQ(frame.kind, MessageKind::Request);
  EXPECT_TRUE(frame.hasLifetime);
  EXPECT_EQ(frame.lifetime, 1800);
  EXPECT_TRUE(frame.hasHomeAddress);
  EXPECT_EQ(frame.homeAddress, 0u);
  EXPECT_EQ(frame.homeAgent, 0xC6336401u);
  EXPECT_EQ(frame.identification, 0xE8FE6F8000000000u);
  EXPECT_EQ(frame.psi, 42177u);
  EXPECT_EQ(frame.imsi, 1019876543210u);
  EXPECT_FALSE(frame.hasCode);
  EXPECT_EQ(frame.airlink, (std::array<std::uint8_t, kAirlinkRecordKinds>{1, 2, 1, 1}));
  EXPECT_EQ(frame.panid, 11u);
  EXPECT_EQ(frame.canid, 22u);
  EXPECT_EQ(frame.Nai(), "mn1@example.com");
  EXPECT_NE(frame.naiHash, 0u);
  EXPECT_EQ(frame.sourcePort, 699);
}

TEST(FrameCondenserTest, MessageTypesNameTheProtocolAndTheKind) {
  struct Case {
    const char* attribute;
    std::uint8_t type;
    Protocol protocol;
    MessageKind kind;
  };
  const Case cases[] = {
      {"ATTR_ID_A11_MESSAGE_TYPE", 3, Protocol::A11, MessageKind::Reply},
      {"ATTR_ID_A11_MESSAGE_TYPE", 20, Protocol::A11, MessageKind::Update},
      {"ATTR_ID_A11_MESSAGE_TYPE", 21, Protocol::A11, MessageKind::Acknowledge},
      {"ATTR_ID_A11_MESSAGE_TYPE", 22, Protocol::A11, MessageKind::Other},
      {"ATTR_ID_MIP_MESSAGE_TYPE", 1, Protocol::MobileIp, MessageKind::Request},
      {"ATTR_ID_MIP_MESSAGE_TYPE", 21, Protocol::MobileIp, MessageKind::Acknowledge},
      {"ATTR_ID_MIP_MESSAGE_TYPE", 2, Protocol::MobileIp, MessageKind::Other},
  };
  for (const Case& test : cases) {
    qvanalyze::RecordingSink sink;
    sink.AddUInt8(Id(test.attribute), test.type, 0, 0, 0);
    qvanalyze::Datagram datagram;
    qvanalyze::DecodedPayload decoded;
    decoded.attributes = sink.Attributes();
    decoded.sink = &sink;
    qvanalyze::FrameReport report;
    report.datagram = &datagram;
    report.decoded = &decoded;
    SessionFrame frame;
    FrameCondenser().Condense(report, frame);
    EXPECT_EQ(frame.protocol, test.protocol) << test.attribute << " " << int{test.type};
    EXPECT_EQ(frame.kind, test.kind) << test.attribute << " " << int{test.type};
  }
}

}  // namespace
}  // namespace qvsessions
