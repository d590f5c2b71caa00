// Datagrams that reach the capture through tunnels: each kind of tunnel
// decodes what tshark decodes, says which tunnels it came through in text,
// JSON and the statistics, and is bounded in depth and in every header.
#include <gtest/gtest.h>

#include <sstream>

#include "analyzer/capture/CaptureSource.h"
#include "analyzer/parse/FrameParser.h"
#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

using qvanalyze::FrameKind;
using qvanalyze::ParseFrame;
using Bytes = std::vector<std::uint8_t>;

const char* const kTunnelCaptures[] = {
    "tunnel-gre",  "tunnel-gre-options", "tunnel-gre-ethernet", "tunnel-erspan1", "tunnel-erspan2",
    "tunnel-erspan3", "tunnel-ipip",     "tunnel-6in4",         "tunnel-4in6",    "tunnel-6in6",
    "tunnel-mpls", "tunnel-vxlan",       "tunnel-pppoe",        "tunnel-sll-vlan", "tunnel-nested",
};

TEST(DecapsulationTest, EveryTunnelDecodesWhatTsharkDecodes) {
  for (const char* name : kTunnelCaptures) {
    const std::string capture = GeneratedCapture(name);
    const std::vector<DecodedValues> expected = TsharkDecodes(capture);
    EXPECT_EQ(expected.size(), 26u) << name;
    EXPECT_EQ(AnalyzerDecodes({capture}), expected) << name;
  }
}

TEST(DecapsulationTest, TextJsonAndStatisticsNameTheTunnels) {
  const std::string capture = GeneratedCapture("tunnel-nested");
  const ProcessResult text = AnalyzeWith(RealPlugin(), {"--no-text", "-c", "1", capture});
  EXPECT_EQ(text.out,
            "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes, via GRE, MPLS, "
            "VXLAN\n\n");
  const ProcessResult json = AnalyzeWith(RealPlugin(), {"--json", "--no-text", "-c", "1", capture});
  EXPECT_NE(json.out.find(", \"truncated\": false, \"tunnels\": [{\"type\": \"GRE\", \"src\": \"203.0.113.10\", "
                          "\"dst\": \"203.0.113.20\"}, {\"type\": \"MPLS\", \"src\": \"203.0.113.10\", \"dst\": "
                          "\"203.0.113.20\"}, {\"type\": \"VXLAN\", \"src\": \"203.0.113.10\", \"dst\": "
                          "\"203.0.113.20\"}], \"attributes\": "),
            std::string::npos)
      << json.out;
  const ProcessResult pppoe = AnalyzeWith(RealPlugin(), {"--json", "--no-text", "-c", "1", GeneratedCapture("tunnel-pppoe")});
  EXPECT_NE(pppoe.out.find(", \"tunnels\": [{\"type\": \"PPPoE\"}], "), std::string::npos) << pppoe.out;

  const ProcessResult statistics = AnalyzeWith(RealPlugin(), {"--no-text", "--stats", capture, GeneratedCapture("tunnel-gre")});
  EXPECT_NE(statistics.out.find("\nDecoded frames by encapsulation\n          52  GRE\n          26  MPLS\n"
                                "          26  VXLAN\n\nFrames skipped\n"),
            std::string::npos)
      << statistics.out;
}

std::vector<Bytes> FramesOf(const std::string& capture, int& dataLinkType) {
  qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(capture);
  dataLinkType = source.DataLinkType();
  std::vector<Bytes> frames;
  qvanalyze::CapturedFrame frame;
  while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) frames.emplace_back(frame.bytes.begin(), frame.bytes.end());
  return frames;
}

// Cut anywhere, a tunnelled frame is refused as cut short or decoded on
// what is left and marked truncated; under AddressSanitizer, a read past
// the cut fails.
TEST(DecapsulationTest, TunnelledFramesCutAtEveryLengthAreTruncatedNeverOverread) {
  for (const char* name : kTunnelCaptures) {
    int dataLinkType = 0;
    const Bytes whole = FramesOf(GeneratedCapture(name), dataLinkType).front();
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const qvanalyze::ParsedFrame parsed = ParseFrame(dataLinkType, cut);
      if (parsed.kind == FrameKind::Datagram) {
        EXPECT_TRUE(parsed.datagram.truncated) << name << " cut at " << length;
      } else {
        EXPECT_EQ(parsed.kind, FrameKind::Truncated) << name << " cut at " << length;
      }
    }
  }
}

Bytes Ipv4Carrying(std::uint8_t protocol, const Bytes& payload) {
  const auto total = static_cast<std::uint16_t>(20 + payload.size());
  Bytes packet = {0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 1, 0, 0, 64,
                  protocol, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

Bytes Concat(const Bytes& first, const Bytes& second) {
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  return joined;
}

const Bytes kUdpToA11 = {0x02, 0xbb, 0x02, 0xbb, 0, 12, 0, 0, 1, 2, 3, 4};
constexpr int kRawIp = 12;
constexpr int kEthernet = 1;
const Bytes kEthernetHeaderOfType8847 = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x88, 0x47};

// The header rules the generated captures do not reach.
TEST(DecapsulationTest, TunnelHeaderRules) {
  Bytes nested = Ipv4Carrying(17, kUdpToA11);
  for (int depth = 1; depth <= 8; ++depth) nested = Ipv4Carrying(4, nested);
  const qvanalyze::ParsedFrame deepest = ParseFrame(kRawIp, nested);
  ASSERT_EQ(deepest.kind, FrameKind::Datagram);
  EXPECT_EQ(deepest.datagram.path.count, 8u);
  EXPECT_EQ(deepest.datagram.payload.size(), 4u);

  struct Case {
    const char* what;
    int dataLinkType;
    Bytes frame;
    FrameKind kind;
  };
  const Bytes udpPacket = Ipv4Carrying(17, kUdpToA11);
  const Case cases[] = {
      {"nine tunnels deep", kRawIp, Ipv4Carrying(4, nested), FrameKind::TooDeep},
      {"GRE version 1 (PPTP)", kRawIp, Ipv4Carrying(47, Concat({0x00, 0x01, 0x08, 0x00}, udpPacket)), FrameKind::NotUdp},
      {"GRE with source routing", kRawIp, Ipv4Carrying(47, Concat({0x40, 0x00, 0x08, 0x00, 0, 0, 0, 0}, udpPacket)),
       FrameKind::NotUdp},
      {"GRE with a key cut short", kRawIp, Ipv4Carrying(47, {0x20, 0x00, 0x08, 0x00, 0, 0}), FrameKind::Truncated},
      {"GRE of an unknown protocol type", kRawIp, Ipv4Carrying(47, Concat({0x00, 0x00, 0x12, 0x34}, udpPacket)),
       FrameKind::NotUdp},
      {"ERSPAN type III carrying IP", kRawIp,
       Ipv4Carrying(47, Concat({0x10, 0x00, 0x22, 0xEB, 0, 0, 0, 1, 0x20, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0x08, 0x00},
                               udpPacket)),
       FrameKind::Datagram},
      {"ERSPAN type III of another frame type", kRawIp,
       Ipv4Carrying(47, Concat({0x10, 0x00, 0x22, 0xEB, 0, 0, 0, 1, 0x20, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0x0C, 0x00},
                               udpPacket)),
       FrameKind::NotUdp},
      {"MPLS stack without a bottom", kEthernet, Concat(kEthernetHeaderOfType8847, {0, 0, 0, 64, 0, 0, 0, 64}),
       FrameKind::Truncated},
      {"MPLS over something not IP", kEthernet, Concat(kEthernetHeaderOfType8847, {0, 0, 1, 64, 0x00, 0, 0, 0}),
       FrameKind::NotUdp},
      {"PPPoE discovery code", kEthernet,
       Concat({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x88, 0x64, 0x11, 0x09, 0, 1, 0, 2, 0, 0x21}, udpPacket),
       FrameKind::NotUdp},
      {"PPPoE carrying LCP", kEthernet,
       Concat({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x88, 0x64, 0x11, 0x00, 0, 1, 0, 2, 0xC0, 0x21}, udpPacket),
       FrameKind::NotUdp},
      {"VXLAN header cut short", kRawIp, Ipv4Carrying(17, {0xc3, 0x50, 0x12, 0xb5, 0, 12, 0, 0, 0x08, 0, 0, 0}),
       FrameKind::Truncated},
  };
  for (const Case& test : cases) EXPECT_EQ(ParseFrame(test.dataLinkType, test.frame).kind, test.kind) << test.what;
}


const Bytes kEthernetHeaderOfIpv4 = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x08, 0x00};

Bytes WithoutLast(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// What an IP packet's header and lengths are checked against is the bytes
// captured from that header on, not from the link header before it.
TEST(DecapsulationTest, AnIpPacketBehindALinkHeaderIsCutWhereItsOwnBytesEnd) {
  Bytes withOption = Ipv4Carrying(17, Concat({1, 1, 1, 0}, kUdpToA11));  // one word of no-operation options
  withOption[0] = 0x46;
  const Bytes optionCut = WithoutLast(Concat(kEthernetHeaderOfIpv4, withOption), withOption.size() - 22);
  EXPECT_EQ(ParseFrame(kEthernet, optionCut).kind, FrameKind::Truncated);

  Bytes firstFragment = Ipv4Carrying(17, kUdpToA11);
  firstFragment[6] = 0x20;  // more fragments
  const qvanalyze::ParsedFrame fragment =
      ParseFrame(kEthernet, WithoutLast(Concat(kEthernetHeaderOfIpv4, firstFragment), 4));
  ASSERT_EQ(fragment.kind, FrameKind::Fragment);
  EXPECT_TRUE(fragment.fragment.cut);
}


// What a parse found, field by field, for comparing two parses.
std::string Described(const qvanalyze::ParsedFrame& parsed) {
  const qvanalyze::Datagram& datagram = parsed.datagram;
  std::ostringstream out;
  out << static_cast<int>(parsed.kind) << ' ' << datagram.source.ToString() << ':' << datagram.sourcePort << ' '
      << datagram.destination.ToString() << ':' << datagram.destinationPort << ' ' << datagram.pluginSourcePort << ' '
      << datagram.pluginDestinationPort << ' ' << static_cast<const void*>(datagram.payload.data()) << '+'
      << datagram.payload.size() << ' ' << datagram.wireBytes << ' ' << datagram.truncated << ' '
      << datagram.lengthMismatch.has_value() << ' ' << datagram.reassembledFrom;
  if (datagram.lengthMismatch) out << ' ' << datagram.lengthMismatch->udpLength << '/' << datagram.lengthMismatch->ipLength;
  for (const qvanalyze::Tunnel& tunnel : datagram.path.View()) {
    out << " [" << qvanalyze::EncapsulationName(tunnel.kind) << ' ' << tunnel.hasOuterAddresses << ' '
        << tunnel.outerSource.ToString() << ' ' << tunnel.outerDestination.ToString() << ']';
  }
  if (parsed.kind == FrameKind::Fragment) {
    const qvanalyze::IpFragment& fragment = parsed.fragment;
    out << " fragment " << static_cast<int>(fragment.version) << ' ' << fragment.identification << ' '
        << static_cast<int>(fragment.protocol) << ' ' << fragment.offset << ' ' << fragment.moreFragments << ' '
        << fragment.bytes.size() << ' ' << fragment.cut;
  }
  return out.str();
}

// The reading loops parse every frame into one ParsedFrame: whatever the
// frame before it held (tunnels, a fragment, a cut, another link), each
// parse finds what a parse into a new one finds.
TEST(DecapsulationTest, AParsedFrameReusedFrameAfterFrameHoldsWhatAFreshOneHolds) {
  struct Frame {
    int dataLinkType;
    Bytes bytes;
  };
  std::vector<Frame> frames;
  for (const char* name : kTunnelCaptures) {
    int dataLinkType = 0;
    const Bytes whole = FramesOf(GeneratedCapture(name), dataLinkType).front();
    frames.push_back({dataLinkType, whole});
    frames.push_back({dataLinkType, Bytes(whole.begin(), whole.end() - 2)});
    frames.push_back({dataLinkType, Bytes(whole.begin(), whole.begin() + 30)});
  }
  Bytes fragment = Ipv4Carrying(17, kUdpToA11);
  fragment[6] = 0x20;  // more fragments
  Bytes longerUdp = Ipv4Carrying(17, kUdpToA11);
  longerUdp[20 + 5] = 40;  // a UDP length beyond the IP packet
  frames.push_back({kRawIp, fragment});
  frames.push_back({kRawIp, longerUdp});
  frames.push_back({kRawIp, Ipv4Carrying(6, kUdpToA11)});
  frames.push_back({kEthernet, Concat(kEthernetHeaderOfType8847, {0, 0, 1, 64})});

  qvanalyze::ParsedFrame reused;
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t index = 0; index < frames.size(); ++index) {
      const Frame& frame = frames[round == 0 ? index : frames.size() - 1 - index];
      ParseFrame(frame.dataLinkType, frame.bytes, reused);
      EXPECT_EQ(Described(reused), Described(ParseFrame(frame.dataLinkType, frame.bytes))) << index;
    }
  }
}

}  // namespace
}  // namespace e2e
