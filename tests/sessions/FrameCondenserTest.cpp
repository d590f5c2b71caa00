// The one reader of a decoded frame's attributes: each value lands in its
// field, found by the identifier the host's schema gives its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/sessions/FrameCondenser.h"
#include "host/SharedMain.h"

namespace qvsessions {
namespace {

std::int32_t Id(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

using Reporting = std::function<void(IQvoAttributeSink&)>;

// Condenses what `report` gives a sink, in the frame `place` describes
// (by default one with no addresses), both ways the sessions take a
// frame's values: from the recorded attributes, and through the value sink
// of a decoder whose frames only the sessions read, one sink from frame to
// frame. The two must agree.
class BothWays {
 public:
  SessionFrame Condensed(const Reporting& report, SessionFrame frame = {}, qvanalyze::DecodedFrame place = {}) {
    qvanalyze::Datagram noAddresses;
    if (place.datagram == nullptr) place.datagram = &noAddresses;
    SessionFrame throughSink = frame;

    qvanalyze::RecordingSink recording;
    report(recording);
    qvanalyze::DecodedPayload recorded;
    recorded.attributes = recording.Attributes();
    recorded.sink = &recording;
    place.decoded = &recorded;
    condenser_.Condense(place, frame);

    values_.StartFrame();
    report(values_);
    qvanalyze::DecodedPayload taken;
    place.decoded = &taken;
    values_.Condense(place, throughSink);

    EXPECT_TRUE(static_cast<const FrameValues&>(frame) == static_cast<const FrameValues&>(throughSink));
    EXPECT_EQ(frame.Nai(), throughSink.Nai());
    EXPECT_EQ(frame.frameNumber, throughSink.frameNumber);
    EXPECT_EQ(frame.micros, throughSink.micros);
    EXPECT_EQ(frame.source, throughSink.source);
    EXPECT_EQ(frame.destinationPort, throughSink.destinationPort);
    return frame;
  }

 private:
  FrameCondenser condenser_;
  CondensingSink values_{condenser_};
};

SessionFrame Condensed(const Reporting& report, SessionFrame frame = {}) {
  return BothWays().Condensed(report, frame);
}

TEST(FrameCondenserTest, EveryAttributeTheSessionsReadLandsInItsField) {
  const Reporting everything = [](IQvoAttributeSink& sink) {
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
  };

  qvanalyze::Datagram datagram;
  datagram.source.bytes = {192, 0, 2, 10};
  datagram.destination.bytes = {198, 51, 100, 1};
  datagram.sourcePort = 699;
  datagram.destinationPort = 699;
  qvanalyze::DecodedFrame place;
  place.frameNumber = 5;
  place.seconds = 1700000000;
  place.fraction = 12;
  place.datagram = &datagram;

  SessionFrame earlier;
  earlier.psi = 99;  // left from an earlier frame: condensing starts afresh
  const SessionFrame frame = BothWays().Condensed(everything, earlier, place);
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
  EXPECT_TRUE(frame.hasNai);
  EXPECT_EQ(frame.NaiHashValue(), NaiHash("mn1@example.com"));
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
    const SessionFrame frame =
        Condensed([&test](IQvoAttributeSink& sink) { sink.AddUInt8(Id(test.attribute), test.type, 0, 0, 0); });
    EXPECT_EQ(frame.protocol, test.protocol) << test.attribute << " " << int{test.type};
    EXPECT_EQ(frame.kind, test.kind) << test.attribute << " " << int{test.type};
  }
}

// A frame with an attribute twice: the first message type names the
// protocol and the first NAI the binding; of the other values the last one
// counts.
TEST(FrameCondenserTest, OfAnAttributeRepeatedTheMessageTypeAndNaiKeepTheFirstTheOthersTheLast) {
  const SessionFrame frame = Condensed([](IQvoAttributeSink& sink) {
    sink.AddUInt8(Id("ATTR_ID_MIP_MESSAGE_TYPE"), 3, 0, 0, 0);
    sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "first@example.com", 0, 0, 0);
    sink.AddUInt8(Id("ATTR_ID_A11_REG_REPLY_CODE"), 136, 0, 0, 0);
    sink.AddUInt16(Id("ATTR_ID_MIP_SESSION_LIFETIME"), 60, 0, 0, 0);
    sink.AddUInt8(Id("ATTR_ID_A11_MESSAGE_TYPE"), 1, 0, 0, 0);
    sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "second@example.com", 0, 0, 0);
    sink.AddUInt8(Id("ATTR_ID_A11_REG_UPDATE_STATUS"), 0, 0, 0, 0);
    sink.AddUInt16(Id("ATTR_ID_A11_SESSION_LIFETIME"), 1800, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_A11_PSI"), 7, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_A11_PSI"), 8, 0, 0, 0);
  });
  EXPECT_EQ(frame.protocol, Protocol::MobileIp);
  EXPECT_EQ(frame.kind, MessageKind::Reply);
  EXPECT_EQ(frame.messageType, 3);
  EXPECT_EQ(frame.Nai(), "first@example.com");
  EXPECT_TRUE(frame.hasCode);
  EXPECT_EQ(frame.code, 0);
  EXPECT_EQ(frame.lifetime, 1800);
  EXPECT_EQ(frame.psi, 8u);
}

// Identifiers around and far from those the sessions read, and attributes
// of no interest to them, leave the record as a frame without attributes.
TEST(FrameCondenserTest, AttributesTheSessionsDoNotReadLeaveNoTrace) {
  std::vector<std::int32_t> read;
  for (const char* name :
       {"ATTR_ID_A11_MESSAGE_TYPE", "ATTR_ID_MIP_MESSAGE_TYPE", "ATTR_ID_A11_REG_REPLY_CODE", "ATTR_ID_MIP_REG_REPLY_CODE",
        "ATTR_ID_A11_REG_UPDATE_STATUS", "ATTR_ID_A11_SESSION_LIFETIME", "ATTR_ID_MIP_SESSION_LIFETIME", "ATTR_ID_A11_PSI",
        "ATTR_ID_CDMA_IMSI", "ATTR_ID_MIP_IDENTIFICATION", "ATTR_ID_MIP_HOME_ADDRESS", "ATTR_ID_MIP_HOME_AGENT",
        "ATTR_ID_CDMA_A11_RECTYPE", "ATTR_ID_A11_PANID", "ATTR_ID_A11_CANID", "ATTR_ID_MIP_MOBILE_NODE_NAI"}) {
    read.push_back(Id(name));
  }
  const auto [lowest, highest] = std::minmax_element(read.begin(), read.end());
  const SessionFrame none = Condensed([](IQvoAttributeSink&) {});
  for (const std::int32_t id : {*lowest - 1, *highest + 1, *highest + 1000, -1, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(), Id("ATTR_ID_MIP_CARE_OF_ADDRESS"), Id("ATTR_ID_A11_SID")}) {
    if (std::find(read.begin(), read.end(), id) != read.end()) continue;
    const SessionFrame frame = Condensed([id](IQvoAttributeSink& sink) {
      sink.AddUInt32(id, 1, 0, 0, 0);
      sink.AddString(id, "x@example.com", 0, 0, 0);
    });
    EXPECT_TRUE(static_cast<const FrameValues&>(frame) == static_cast<const FrameValues&>(none)) << "identifier " << id;
  }
  EXPECT_EQ(none.protocol, Protocol::None);
  EXPECT_EQ(none.kind, MessageKind::Other);
  EXPECT_FALSE(none.hasPsi || none.hasImsi || none.hasCode || none.hasLifetime || none.hasIdentification ||
               none.hasHomeAddress || none.hasHomeAgent);
  EXPECT_FALSE(none.hasNai);
}

// A record, and a decoder's value sink, serve one frame after another:
// nothing of an earlier frame may stay.
TEST(FrameCondenserTest, ARecordCondensedIntoAgainKeepsNothingOfTheFrameBefore) {
  const auto everything = [](IQvoAttributeSink& sink) {
    sink.AddUInt8(Id("ATTR_ID_A11_MESSAGE_TYPE"), 1, 0, 0, 0);
    sink.AddUInt8(Id("ATTR_ID_A11_REG_REPLY_CODE"), 9, 0, 0, 0);
    sink.AddUInt16(Id("ATTR_ID_A11_SESSION_LIFETIME"), 1800, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_A11_PSI"), 42177, 0, 0, 0);
    sink.AddInt64(Id("ATTR_ID_CDMA_IMSI"), 1019876543210, 0, 0, 0);
    sink.AddUInt64(Id("ATTR_ID_MIP_IDENTIFICATION"), 77, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_MIP_HOME_ADDRESS"), 5, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_MIP_HOME_AGENT"), 6, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_A11_PANID"), 11, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_A11_CANID"), 22, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_CDMA_A11_RECTYPE"), 3, 0, 0, 0);
    sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "mn1@example.com", 0, 0, 0);
  };
  const std::vector<std::function<void(IQvoAttributeSink&)>> laterFrames = {
      [](IQvoAttributeSink&) {},
      [](IQvoAttributeSink& sink) { sink.AddUInt8(Id("ATTR_ID_MIP_MESSAGE_TYPE"), 3, 0, 0, 0); },
      [](IQvoAttributeSink& sink) { sink.AddUInt32(Id("ATTR_ID_CDMA_A11_RECTYPE"), 1, 0, 0, 0); },
  };
  for (std::size_t later = 0; later < laterFrames.size(); ++later) {
    BothWays oneSink;
    const SessionFrame reused = oneSink.Condensed(laterFrames[later], oneSink.Condensed(everything));
    const SessionFrame fresh = Condensed(laterFrames[later]);
    EXPECT_TRUE(static_cast<const FrameValues&>(reused) == static_cast<const FrameValues&>(fresh)) << "frame " << later;
  }
}

// An NAI longer than is kept is told apart by the hash of all of it; one
// kept whole gets its hash from the bytes kept, all the same.
TEST(FrameCondenserTest, AnNaiLongerThanIsKeptIsToldApartByItsWholeHash) {
  const std::string shared(kNaiKept, 'n');
  for (const std::string& nai : {shared.substr(0, 10), shared, shared + "1@example.com", shared + "2@example.com"}) {
    const SessionFrame frame = Condensed([&nai](IQvoAttributeSink& sink) {
      sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), nai.c_str(), 0, 0, 0);
    });
    EXPECT_EQ(frame.Nai(), nai.substr(0, kNaiKept));
    EXPECT_EQ(frame.NaiHashValue(), NaiHash(nai)) << nai;
  }
}

TEST(FrameCondenserTest, AirlinkRecordsAreCountedUpTo255AFrame) {
  const SessionFrame frame = Condensed([](IQvoAttributeSink& sink) {
    for (int record = 0; record < 300; ++record) sink.AddUInt32(Id("ATTR_ID_CDMA_A11_RECTYPE"), 2, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_CDMA_A11_RECTYPE"), 4, 0, 0, 0);
  });
  EXPECT_EQ(frame.airlink, (std::array<std::uint8_t, kAirlinkRecordKinds>{0, 255, 0, 1}));
}

}  // namespace
}  // namespace qvsessions
