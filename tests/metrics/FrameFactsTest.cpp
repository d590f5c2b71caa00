// What the counters take of a frame: the peers of a Request and of its
// Reply, whether a code denies, and the values picked by identifier.
#include <gtest/gtest.h>

#include "analyzer/metrics/FrameFacts.h"
#include "tests/metrics/MetricsFrames.h"

namespace qvmetrics {
namespace {

TEST(FrameFactsTest, ARequestAndItsReplyNameTheSamePeers) {
  const FrameFacts request = Request("a11", "10.1.0.1", "10.2.0.1");
  const FrameFacts reply = Reply("a11", "10.2.0.1", "10.1.0.1", 0);
  ASSERT_TRUE(request.hasPeer);
  ASSERT_TRUE(reply.hasPeer);
  EXPECT_EQ(request.peer, reply.peer);
  EXPECT_EQ(request.peer.Hash(), reply.peer.Hash());
  EXPECT_EQ(request.peer.Sender()->ToString(), "10.1.0.1");
  EXPECT_EQ(request.peer.Receiver().ToString(), "10.2.0.1");
  EXPECT_EQ(request.peerFrame, PeerFrame::Request);
  EXPECT_EQ(reply.peerFrame, PeerFrame::Accepted);
}

// A mobile node may send its Request itself, from its home address: the
// Mobile IP peer is the agent alone, whoever sent to it.
TEST(FrameFactsTest, AMobileIpPeerIsTheAgentAlone) {
  const FrameFacts fromNode = Request("mip", "100.64.0.7", "10.3.0.1");
  const FrameFacts fromAgent = Request("mip", "10.4.0.9", "10.3.0.1");
  EXPECT_FALSE(fromNode.peer.Sender().has_value());
  EXPECT_EQ(fromNode.peer, fromAgent.peer);
  EXPECT_EQ(Reply("mip", "10.3.0.1", "100.64.0.7", 0).peer, fromNode.peer);
}

TEST(FrameFactsTest, KeysThatDifferInAnyPartDiffer) {
  const PeerKey base = Request("a11", "10.1.0.1", "10.2.0.1").peer;
  const PeerKey others[] = {
      Request("a11", "10.1.0.2", "10.2.0.1").peer,
      Request("a11", "10.1.0.1", "10.2.0.2").peer,
      Request("a11", "10.2.0.1", "10.1.0.1").peer,
      Request("mip", "10.1.0.1", "10.2.0.1").peer,
  };
  for (const PeerKey& other : others) {
    EXPECT_FALSE(other == base) << other.Sender().value_or(qvanalyze::IpAddress{}).ToString();
    EXPECT_NE(other.Hash(), base.Hash());
  }
  qvanalyze::IpAddress v6 = Ipv4("10.2.0.1");
  v6.version = 6;
  const qvanalyze::IpAddress sender = Ipv4("10.1.0.1");
  const PeerKey sameBytesOtherVersion(0, &sender, v6);
  EXPECT_FALSE(sameBytesOtherVersion == base);
}

TEST(FrameFactsTest, EveryCodeButTheAcceptingOnesDenies) {
  struct Case {
    const char* protocol;
    int code;
    bool denied;
  };
  const Case cases[] = {
      {"a11", 0, false}, {"a11", 1, true},  {"a11", 128, true}, {"a11", 136, true}, {"a11", 255, true},
      {"mip", 0, false}, {"mip", 1, false}, {"mip", 2, true},   {"mip", 64, true},  {"mip", 194, true},
  };
  for (const Case& test : cases) {
    const FrameFacts reply = Reply(test.protocol, "10.2.0.1", "10.1.0.1", test.code);
    EXPECT_EQ(reply.denied, test.denied) << test.protocol << " " << test.code;
    EXPECT_EQ(reply.peerFrame, test.denied ? PeerFrame::Denied : PeerFrame::Accepted) << test.protocol << test.code;
  }
}

TEST(FrameFactsTest, OnlyRequestsAndRepliesWithTheirCodeHavePeers) {
  EXPECT_FALSE(Facts("a11", message_type::kRegistrationUpdate, "10.2.0.1", "10.1.0.1").hasPeer);
  EXPECT_FALSE(Facts("a11", message_type::kRegistrationAcknowledge, "10.1.0.1", "10.2.0.1", 0).hasPeer);
  EXPECT_FALSE(Facts("a11", message_type::kRegistrationReply, "10.2.0.1", "10.1.0.1").hasPeer);
  const FrameFacts untyped = FactsOf(qvsessions::SessionFrame{});
  EXPECT_EQ(untyped.protocol, FrameFacts::kUntyped);
  EXPECT_FALSE(untyped.hasPeer);
  EXPECT_FALSE(untyped.denied);
}

// The labels of the values come from the schema's message type and reply
// code of each protocol.
TEST(FrameFactsTest, EachProtocolHasItsTypeAndCodeInTheSchema) {
  const auto attributes = FindProtocolAttributes();
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    EXPECT_NE(attributes[protocol].messageType, nullptr) << kProtocols[protocol].label;
    EXPECT_NE(attributes[protocol].replyCode, nullptr) << kProtocols[protocol].label;
  }
}

}  // namespace
}  // namespace qvmetrics
