// The per-peer series: the busiest peers of the warm-up have series of
// their own, chosen once; later peers get one while any is left; the rest
// count under "other"; together the series count every frame.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analyzer/metrics/MetricsSettings.h"
#include "analyzer/metrics/PeerCounts.h"
#include "tests/metrics/MetricsFrames.h"

namespace qvmetrics {
namespace {

// A11 Requests from PCF 10.1.0.N to PDSN 10.2.0.1.
PeerKey Pcf(int n) { return Request("a11", "10.1.0." + std::to_string(n), "10.2.0.1").peer; }

void Count(PeerTable& table, const PeerKey& key, int frames, PeerFrame frame = PeerFrame::Request) {
  for (int count = 0; count < frames; ++count) table.Count(key, frame);
}

// The named peers' PCFs and Request counts, in the order served.
std::vector<std::pair<std::string, std::uint64_t>> Named(const PeerTable& table) {
  std::vector<std::pair<std::string, std::uint64_t>> named;
  for (const NamedPeer& peer : table.Named()) {
    named.emplace_back(peer.key.Sender()->ToString(), peer.counts[0].Value());
  }
  return named;
}

std::uint64_t Total(const PeerTable& table) {
  std::uint64_t total = 0;
  for (const NamedPeer& peer : table.Named()) {
    for (const SharedCount& count : peer.counts) total += count.Value();
  }
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    for (const SharedCount& count : table.Other(protocol)) total += count.Value();
  }
  return total;
}

// A peer's unanswered Requests and response times go with its frames'
// series, named or folded, before the choice as after, and count neither
// towards the warm-up nor as folded frames.
TEST(PeerTableTest, UnansweredRequestsAndResponseTimesFollowTheirPeersSeries) {
  PeerTable table(1);  // a warm-up of 16 frames
  table.CountUnanswered(Pcf(2));
  table.CountResponse(Pcf(1), 3000);  // within 5 ms: the third bucket
  Count(table, Pcf(1), 15);
  EXPECT_FALSE(table.Settled());
  Count(table, Pcf(2), 1);
  ASSERT_TRUE(table.Settled());
  using Series = std::vector<std::pair<std::string, std::uint64_t>>;
  ASSERT_EQ(Named(table), (Series{{"10.1.0.1", 15}}));
  const PeerCounts& named = table.Named()[0].counts;
  EXPECT_EQ(named[kPeerFirstBucket + 2].Value(), 1u);
  EXPECT_EQ(named[kPeerTimeSum].Value(), 3000u);
  EXPECT_EQ(table.Other(0)[kPeerUnanswered].Value(), 1u);
  EXPECT_EQ(table.Folded(), 1u);  // the frame of PCF 2, not its unanswered Request

  table.CountUnanswered(Pcf(1));
  table.CountResponse(Pcf(3), 20000000);  // beyond 10 s: the last bucket
  EXPECT_EQ(named[kPeerUnanswered].Value(), 1u);
  EXPECT_EQ(table.Other(0)[kPeerFirstBucket + kResponseBuckets - 1].Value(), 1u);
  EXPECT_EQ(table.Other(0)[kPeerTimeSum].Value(), 20000000u);
  EXPECT_EQ(table.Folded(), 1u);
}

TEST(PeerTableTest, TheBusiestOfTheWarmUpKeepTheirSeriesAndTheRestFold) {
  PeerTable table(2);  // a warm-up of 32 frames
  Count(table, Pcf(1), 5);
  Count(table, Pcf(2), 20);
  EXPECT_FALSE(table.Settled());
  Count(table, Pcf(3), 7);
  ASSERT_TRUE(table.Settled());
  using Series = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(Named(table), (Series{{"10.1.0.2", 20}, {"10.1.0.3", 7}}));
  EXPECT_EQ(table.Other(0)[0].Value(), 5u);
  EXPECT_EQ(table.Folded(), 5u);

  // The choice holds whatever comes later: the folded peer and a new one
  // count under "other", however busy.
  Count(table, Pcf(1), 50);
  Count(table, Pcf(4), 3);
  Count(table, Pcf(3), 1, PeerFrame::Denied);
  EXPECT_EQ(Named(table), (Series{{"10.1.0.2", 20}, {"10.1.0.3", 7}}));
  EXPECT_EQ(table.Named()[1].counts[static_cast<std::size_t>(PeerFrame::Denied)].Value(), 1u);
  EXPECT_EQ(table.Other(0)[0].Value(), 58u);
  EXPECT_EQ(table.Folded(), 58u);
  EXPECT_EQ(Total(table), 32u + 54u);
}

TEST(PeerTableTest, OfPeersAsBusyTheFirstSeenIsChosen) {
  PeerTable table(1);
  for (int round = 0; round < 8; ++round) {
    Count(table, Pcf(7), 1);
    Count(table, Pcf(6), 1);
  }
  ASSERT_TRUE(table.Settled());
  EXPECT_EQ(Named(table).front().first, "10.1.0.7");
}

TEST(PeerTableTest, PeersFirstSeenAfterTheChoiceGetSeriesWhileAnyIsLeft) {
  PeerTable table(3);  // a warm-up of 48 frames
  Count(table, Pcf(1), 48);
  ASSERT_TRUE(table.Settled());
  Count(table, Pcf(2), 2);
  Count(table, Pcf(3), 1);
  Count(table, Pcf(4), 9);
  using Series = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(Named(table), (Series{{"10.1.0.1", 48}, {"10.1.0.2", 2}, {"10.1.0.3", 1}}));
  EXPECT_EQ(table.Folded(), 9u);
  EXPECT_EQ(Total(table), 60u);
}

TEST(PeerTableTest, ARunShorterThanTheWarmUpChoosesAtItsEnd) {
  PeerTable table(kDefaultNamedPeers);
  Count(table, Pcf(1), 2);
  Count(table, Pcf(2), 3);
  Count(table, Request("mip", "100.64.0.7", "10.3.0.1").peer, 1);
  EXPECT_FALSE(table.Settled());
  EXPECT_TRUE(table.Named().empty());
  table.Settle();
  ASSERT_TRUE(table.Settled());
  ASSERT_EQ(table.Named().size(), 3u);
  EXPECT_EQ(table.Named()[0].key.Sender()->ToString(), "10.1.0.2");
  EXPECT_EQ(table.Named()[2].key.Receiver().ToString(), "10.3.0.1");
  EXPECT_EQ(table.Folded(), 0u);
}

TEST(PeerTableTest, NoSeriesOfTheirOwnFoldsEverything) {
  PeerTable table(0);
  EXPECT_TRUE(table.Settled());
  Count(table, Pcf(1), 3);
  Count(table, Request("mip", "10.4.0.1", "10.3.0.1").peer, 2, PeerFrame::Accepted);
  EXPECT_TRUE(table.Named().empty());
  EXPECT_EQ(table.Other(ProtocolOf("a11"))[0].Value(), 3u);
  EXPECT_EQ(table.Other(ProtocolOf("mip"))[static_cast<std::size_t>(PeerFrame::Accepted)].Value(), 2u);
  EXPECT_EQ(table.Folded(), 5u);
}

// Many peers named at once: each is found again however the hashes fall.
TEST(PeerTableTest, ManyPeersEachCountedOnce) {
  constexpr int kPeers = 200;
  PeerTable table(kMostNamedPeers);
  for (int round = 0; round < 3; ++round) {
    for (int peer = 0; peer < kPeers; ++peer) {
      table.Count(Request("a11", "10.1." + std::to_string(peer / 250) + "." + std::to_string(peer % 250), "10.2.0.1").peer,
                  PeerFrame::Request);
    }
  }
  table.Settle();
  for (const NamedPeer& peer : table.Named()) table.Count(peer.key, PeerFrame::Request);
  ASSERT_EQ(table.Named().size(), static_cast<std::size_t>(kPeers));
  for (const NamedPeer& peer : table.Named()) EXPECT_EQ(peer.counts[0].Value(), 4u) << peer.key.Sender()->ToString();
  EXPECT_EQ(table.Folded(), 0u);
}

}  // namespace
}  // namespace qvmetrics
