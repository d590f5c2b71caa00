// The analyzer's engine in process: frame parsing and whole analyses of
// captures held in memory, cut at every length; the configuration reader;
// timestamps. Run under AddressSanitizer, a read outside any frame fails.
#include <gtest/gtest.h>

#include <vector>

#include "analyzer/pipeline/Analysis.h"
#include "analyzer/pipeline/ReadAndParse.h"
#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/plugin/PluginVersionBlock.h"
#include "analyzer/shared_main/SchemaIntrospection.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

using qvanalyze::CaptureSource;
using qvanalyze::FrameKind;

struct FileFrames {
  int dataLinkType = 0;
  std::vector<std::vector<std::uint8_t>> frames;
};

FileFrames ReadFrames(const std::string& path) {
  CaptureSource source = CaptureSource::OpenFile(path);
  FileFrames read;
  read.dataLinkType = source.DataLinkType();
  qvanalyze::CapturedFrame frame;
  while (source.Next(frame) == CaptureSource::Result::Frame) read.frames.emplace_back(frame.bytes.begin(), frame.bytes.end());
  return read;
}

const char* const kSessionCaptures[] = {"a11-session", "a11-session-ipv6", "mip-session", "mip-session-ipv6",
                                        "link-sll", "link-sll2", "link-raw", "link-null", "link-loop", "link-qinq"};

// A frame cut anywhere short of its end is either refused as cut short or
// decoded on what is left and marked truncated; whole, it is complete.
TEST(CoreLibraryTest, FramesCutAtEveryLengthAreTruncatedNeverOverread) {
  for (const char* name : kSessionCaptures) {
    const FileFrames file = ReadFrames(GeneratedCapture(name));
    ASSERT_FALSE(file.frames.empty()) << name;
    for (const std::vector<std::uint8_t>& frame : file.frames) {
      for (std::size_t length = 0; length <= frame.size(); ++length) {
        const std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
        const qvanalyze::ParsedFrame parsed = qvanalyze::ParseFrame(file.dataLinkType, cut);
        if (length == frame.size()) {
          EXPECT_EQ(parsed.kind, FrameKind::Datagram) << name;
          EXPECT_FALSE(parsed.datagram.truncated) << name;
        } else if (parsed.kind == FrameKind::Datagram) {
          EXPECT_TRUE(parsed.datagram.truncated) << name << " cut at " << length;
        } else {
          EXPECT_EQ(parsed.kind, FrameKind::Truncated) << name << " cut at " << length;
        }
      }
    }
  }
}

// A decoder that keeps no attributes answers the plug-in as one that keeps
// them does: every frame decodes to the same result and text.
TEST(CoreLibraryTest, ADecoderKeepingNoAttributesDecodesTheSame) {
  const qvanalyze::PluginLibrary plugin(RealPlugin());
  const qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(plugin.XmlConfig(), RealPlugin());
  qvanalyze::FrameDecoder recording(plugin, true);
  qvanalyze::FrameDecoder discarding(plugin, true, false);
  qvanalyze::Statistics statistics;
  for (const char* name : {"a11-session", "mip-session", "mixed", "escapes", "forged-frames"}) {
    const FileFrames file = ReadFrames(GeneratedCapture(name));
    std::size_t decoded = 0;
    std::size_t withAttributes = 0;
    for (const std::vector<std::uint8_t>& frame : file.frames) {
      qvanalyze::ParsedFrame parsed;
      if (qvanalyze::ParseDecodableFrame(file.dataLinkType, frame, bindings, statistics, parsed) !=
          qvanalyze::FrameUse::Decode) {
        continue;
      }
      const qvanalyze::DecodedPayload kept = recording.Decode(parsed.datagram);
      const qvanalyze::DecodedPayload taken = discarding.Decode(parsed.datagram);
      EXPECT_EQ(taken.result, kept.result) << name << " frame " << decoded;
      EXPECT_EQ(taken.text, kept.text) << name << " frame " << decoded;
      EXPECT_TRUE(taken.attributes.empty()) << name << " frame " << decoded;
      if (!kept.attributes.empty()) ++withAttributes;
      ++decoded;
    }
    EXPECT_GT(withAttributes, 0u) << name;
  }
}

// Whole analyses of every prefix of a capture file, with the stand-in and
// with the real plug-in: never a crash, never more frames than the whole
// file has, and an error whenever a cut falls inside a header or a record.
TEST(CoreLibraryTest, CapturesCutAtEveryLengthAnalyseWhatTheyHold) {
  for (const std::string& pluginPath : {EchoPlugin(), RealPlugin()}) {
    const qvanalyze::PluginLibrary plugin(pluginPath);
    const qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(plugin.XmlConfig(), pluginPath);
    for (const char* name : {"a11-session", "mixed", "escapes", "forged-frames", "snaplen"}) {
      for (const char* extension : {".pcap", ".pcapng"}) {
        const std::string bytes = ReadFile(GeneratedCapture(name, extension));
        const std::vector<std::uint8_t> whole(bytes.begin(), bytes.end());
        qvanalyze::NullOutput nowhere;
        const qvanalyze::InMemoryResult complete =
            qvanalyze::AnalyzeCaptureInMemory(plugin, bindings, whole, {}, nowhere);
        ASSERT_EQ(complete.error, "") << name << extension;
        ASSERT_GT(complete.framesDecoded, 0u) << name << extension;
        for (std::size_t length = 0; length < whole.size(); ++length) {
          const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
          qvanalyze::StringOutput out;
          const qvanalyze::InMemoryResult result = qvanalyze::AnalyzeCaptureInMemory(plugin, bindings, cut, {}, out);
          EXPECT_LE(result.framesDecoded, complete.framesDecoded) << name << extension << " cut at " << length;
          if (result.error.empty()) {
            EXPECT_LT(result.framesRead, complete.framesRead) << name << extension << " cut at " << length;
          }
        }
      }
    }
  }
}

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// UDP from port 699 to 434 with a length that claims `payloadBytes`.
Bytes Udp(std::uint16_t payloadBytes) {
  const auto length = static_cast<std::uint16_t>(payloadBytes + 8);
  return {0x02, 0xbb, 0x01, 0xb2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0};
}

Bytes Ipv4(std::uint8_t headerWords, std::uint16_t totalLength, std::uint16_t fragmentField, std::uint8_t protocol) {
  Bytes header = {static_cast<std::uint8_t>(0x40 | headerWords), 0, static_cast<std::uint8_t>(totalLength >> 8),
                  static_cast<std::uint8_t>(totalLength), 0, 1, static_cast<std::uint8_t>(fragmentField >> 8),
                  static_cast<std::uint8_t>(fragmentField), 64, protocol, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2};
  header.resize(headerWords * 4u, 0);  // options, as zeros (end of list)
  return header;
}

Bytes Ipv6(std::uint16_t payloadLength, std::uint8_t nextHeader) {
  Bytes header = {0x60, 0, 0, 0, static_cast<std::uint8_t>(payloadLength >> 8), static_cast<std::uint8_t>(payloadLength),
                  nextHeader, 64};
  for (int address = 0; address < 2; ++address) {
    const Bytes bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(address + 1)};
    header.insert(header.end(), bytes.begin(), bytes.end());
  }
  return header;
}

const Bytes kPayload = {1, 2, 3, 4};

// The parsing rules the generated captures do not reach.
TEST(CoreLibraryTest, HeaderRulesOfTheLinkAndNetworkLayers) {
  struct Case {
    const char* what;
    int dataLinkType;
    Bytes frame;
    FrameKind kind;
    std::size_t payloadBytes;
    bool truncated;
  };
  const Bytes ethernetIpv4 = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x08, 0x00};
  const Case cases[] = {
      {"IPv4 with options", 12, Join({Ipv4(6, 24 + 8 + 4, 0, 17), Udp(4), kPayload}), FrameKind::Datagram, 4, false},
      {"IPv4 total length 0, as offloading leaves it", 12, Join({Ipv4(5, 0, 0, 17), Udp(4), kPayload}),
       FrameKind::Datagram, 4, false},
      {"Ethernet padding after the IP packet", 1, Join({ethernetIpv4, Ipv4(5, 32, 0, 17), Udp(4), kPayload, Bytes(6, 0)}),
       FrameKind::Datagram, 4, false},
      {"UDP length beyond the IP packet", 12, Join({Ipv4(5, 32, 0, 17), Udp(40), kPayload}), FrameKind::Datagram, 4,
       true},
      {"UDP length below its header", 12, Join({Ipv4(5, 32, 0, 17), Bytes{0x02, 0xbb, 0x01, 0xb2, 0, 3, 0, 0}, kPayload}),
       FrameKind::Datagram, 4, false},
      {"IPv4 first fragment", 12, Join({Ipv4(5, 32, 0x2000, 17), Udp(4), kPayload}), FrameKind::Fragment, 0, false},
      {"IPv4 later fragment", 12, Join({Ipv4(5, 32, 0x0003, 17), Udp(4), kPayload}), FrameKind::Fragment, 0, false},
      {"IPv4 header length below 20", 12, Join({Ipv4(4, 32, 0, 17), Bytes(4, 0), Udp(4), kPayload}),
       FrameKind::Malformed, 0, false},
      {"IPv4 total length inside its header", 12, Join({Ipv4(5, 12, 0, 17), Udp(4), kPayload}), FrameKind::Malformed, 0,
       false},
      {"IPv4 carrying TCP", 12, Join({Ipv4(5, 32, 0, 6), Udp(4), kPayload}), FrameKind::NotUdp, 0, false},
      {"version 5 on raw IP", 12, Bytes{0x50, 0, 0, 0}, FrameKind::NotUdp, 0, false},
      {"IPv6 routing and authentication headers", 101,
       Join({Ipv6(8 + 12 + 12, 43), Bytes{51, 0, 0, 0, 0, 0, 0, 0}, Bytes{17, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Udp(4),
             kPayload}),
       FrameKind::Datagram, 4, false},
      {"IPv6 later fragment", 12, Join({Ipv6(8 + 12, 44), Bytes{17, 0, 0, 0x10, 0, 0, 0, 1}, Udp(4), kPayload}),
       FrameKind::Fragment, 0, false},
      {"IPv6 extension header cut short", 12, Join({Ipv6(8, 0), Bytes{17, 3, 0, 0, 0, 0, 0, 0}}), FrameKind::Truncated, 0,
       false},
      {"IPv6 carrying ESP", 12, Join({Ipv6(12, 50), Udp(4), kPayload}), FrameKind::NotUdp, 0, false},
      {"BSD loopback written big-endian", 0, Join({Bytes{0, 0, 0, 2}, Ipv4(5, 32, 0, 17), Udp(4), kPayload}),
       FrameKind::Datagram, 4, false},
      {"BSD loopback with Darwin's IPv6 family", 0, Join({Bytes{30, 0, 0, 0}, Ipv6(12, 17), Udp(4), kPayload}),
       FrameKind::Datagram, 4, false},
      {"802.3 length instead of a type", 1, Join({Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x00, 0x40}, Bytes(64, 0)}),
       FrameKind::NotUdp, 0, false},
      {"three VLAN tags", 1,
       Join({Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0x88, 0xa8, 0, 1, 0x91, 0x00, 0, 2, 0x81, 0x00, 0, 3, 0x08, 0x00},
             Ipv4(5, 32, 0, 17), Udp(4), kPayload}),
       FrameKind::Datagram, 4, false},
      {"link type not read", 147, Join({Ipv4(5, 32, 0, 17), Udp(4), kPayload}), FrameKind::NotUdp, 0, false},
  };
  for (const Case& test : cases) {
    // The DLT_ numbers: 0 BSD loopback, 1 Ethernet, 12 raw IP; 101 stands
    // for raw IP as files number it, which libpcap hands over as 12.
    const int dataLinkType = test.dataLinkType == 101 ? 12 : test.dataLinkType;
    const qvanalyze::ParsedFrame parsed = qvanalyze::ParseFrame(dataLinkType, test.frame);
    EXPECT_EQ(parsed.kind, test.kind) << test.what;
    if (parsed.kind != FrameKind::Datagram) continue;
    EXPECT_EQ(parsed.datagram.sourcePort, 699) << test.what;
    EXPECT_EQ(parsed.datagram.destinationPort, 434) << test.what;
    EXPECT_EQ(parsed.datagram.payload.size(), test.payloadBytes) << test.what;
    EXPECT_EQ(parsed.datagram.truncated, test.truncated) << test.what;
  }
}

TEST(CoreLibraryTest, ConfigurationDocumentsAndTheirFaults) {
  struct Case {
    const char* document;
    std::vector<std::uint16_t> ports;  // empty when the document is refused
    const char* error;
  };
  const Case cases[] = {
      {"<a:ProtocolDecoder><a:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\"/>"
       "<a:Binding Value=\"80\" Host=\"TCP\" Type=\"TCP/UDP Port\"/>"
       "<a:Binding Value=\"699\" Host=\"udp\" Type=\"TCP/UDP Port\" Name=\"x\"/>"
       "<a:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\"/></a:ProtocolDecoder>",
       {434, 699}, ""},
      {"<ProtocolDecoder><Binding Value=\"5\" Host=\"UDP\" Type=\"TCP/UDP Port\"/></ProtocolDecoder>", {5}, ""},
      {"<a:ProtocolDecoder/>", {}, "test: configuration document binds no UDP port"},
      {"<a:ProtocolDecoder><a:Binding Value=\"9\" Host=\"UDP\" Type=\"Ethernet Type\"/></a:ProtocolDecoder>", {},
       "test: configuration document binds no UDP port"},
      {"<a:ProtocolDecoder><a:Binding Value=\"0\" Host=\"UDP\" Type=\"TCP/UDP Port\"/></a:ProtocolDecoder>", {},
       "test: configuration binds the invalid UDP port '0'"},
      {"<a:ProtocolDecoder><a:Binding Value=\"65536\" Host=\"UDP\" Type=\"TCP/UDP Port\"/></a:ProtocolDecoder>", {},
       "test: configuration binds the invalid UDP port '65536'"},
      {"<a:ProtocolDecoder><a:Binding Value=\"43 4\" Host=\"UDP\" Type=\"TCP/UDP Port\"/></a:ProtocolDecoder>", {},
       "test: configuration binds the invalid UDP port '43 4'"},
      {"<a:ProtocolDecoder><a:Binding Host=\"UDP\" Type=\"TCP/UDP Port\"/></a:ProtocolDecoder>", {},
       "test: configuration binds the invalid UDP port ''"},
      {"<a:Decoder/>", {}, "test: configuration document has no ProtocolDecoder element"},
      {"<a:ProtocolDecoder>", {}, "test: configuration document is not XML (Start-end tags mismatch at offset 18)"},
      {"", {}, "test: configuration document is not XML (No document element found at offset 0)"},
  };
  for (const Case& test : cases) {
    try {
      const qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(test.document, "test");
      EXPECT_EQ(bindings.Ports(), test.ports) << test.document;
      EXPECT_STREQ(test.error, "") << test.document;
      for (const std::uint16_t port : test.ports) EXPECT_TRUE(bindings.Binds(port));
      EXPECT_FALSE(bindings.Binds(80)) << test.document;
    } catch (const qvanalyze::AnalyzerError& error) {
      EXPECT_STREQ(error.what(), test.error) << test.document;
      EXPECT_EQ(error.ExitStatus(), qvanalyze::kExitUsageOrInput);
    }
  }
}

// The host library records the names it is asked for, but only the first
// ones: analyses run one after another in one process, each looking up its
// counters' names, leave it no bigger.
TEST(CoreLibraryTest, RepeatedAnalysesKeepTheSchemaRecordBounded) {
  const qvanalyze::PluginLibrary plugin(EchoPlugin());
  const qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(plugin.XmlConfig(), EchoPlugin());
  const std::string bytes = ReadFile(GeneratedCapture("link-raw"));
  const std::vector<std::uint8_t> capture(bytes.begin(), bytes.end());
  for (std::size_t run = 0; run <= qvo_shared::kRecordedSchemaLookups; ++run) {
    qvanalyze::NullOutput nowhere;
    ASSERT_EQ(qvanalyze::AnalyzeCaptureInMemory(plugin, bindings, capture, {}, nowhere).error, "");
  }
  EXPECT_LE(qvo_shared::SchemaLookups().size(), qvo_shared::kRecordedSchemaLookups);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The version block is read from ELF files whatever they hold: the real
// plug-in cut at every length of its headers and elsewhere, and with a
// section table placed so far that its offset wraps around, is refused in
// one line.
TEST(CoreLibraryTest, PluginVersionBlockOfDamagedFiles) {
  const std::string whole = ReadFile(RealPlugin());
  ASSERT_GT(whole.size(), 4096u);
  const std::string path = ScratchDirectory() + "/damaged.so";
  std::vector<std::string> damaged;
  for (std::size_t length = 0; length < 128; ++length) damaged.push_back(whole.substr(0, length));
  damaged.push_back(whole.substr(0, whole.size() / 2));
  damaged.push_back(whole.substr(0, whole.size() - 1));
  std::string farTable = whole;
  for (std::size_t index = 0; index < 8; ++index) farTable[0x28 + index] = '\xff';  // e_shoff of ELF64
  damaged.push_back(farTable);
  for (const std::string& bytes : damaged) {
    WriteFile(path, bytes);
    try {
      qvanalyze::ReadPluginVersionBlock(path);
      ADD_FAILURE() << "read a version block from " << bytes.size() << " bytes";
    } catch (const qvanalyze::AnalyzerError& error) {
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The start of a capture file as the analyzer reads it beside libpcap: the
// digits of its timestamps and whether it is section headers alone.
TEST(CoreLibraryTest, CaptureFileHeadsGiveTheirPrecision) {
  const auto bytes = [](std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int value : values) out.push_back(static_cast<std::uint8_t>(value));
    return out;
  };
  // A little-endian section header of 28 bytes, then an interface
  // description of 24 (if_tsresol) or 20 bytes (no options).
  const std::vector<std::uint8_t> section =
      bytes({0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0, 0, 0x4D, 0x3C, 0x2B, 0x1A, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 28, 0, 0, 0});
  const auto interface = [&](int resolution) {
    std::vector<std::uint8_t> head = section;
    const std::vector<std::uint8_t> block =
        resolution < 0 ? bytes({1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 20, 0, 0, 0})
                       : bytes({1, 0, 0, 0, 28, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 9, 0, 1, 0, resolution, 0, 0, 0,
                                28, 0, 0, 0});
    head.insert(head.end(), block.begin(), block.end());
    return head;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> head;
    bool wholeFile;
    int digits;
    bool onlySectionHeaders;
  } cases[] = {
      {"pcap, microseconds", bytes({0xD4, 0xC3, 0xB2, 0xA1}), false, 6, false},
      {"pcap, nanoseconds", bytes({0x4D, 0x3C, 0xB2, 0xA1}), false, 9, false},
      {"pcap, nanoseconds, big-endian", bytes({0xA1, 0xB2, 0x3C, 0x4D}), false, 9, false},
      {"pcapng, 10^-9", interface(9), false, 9, false},
      {"pcapng, 10^-3", interface(3), false, 3, false},
      {"pcapng, 2^-10, shown to nanoseconds", interface(0x8A), false, 9, false},
      {"pcapng, 10^-12, shown to nanoseconds", interface(12), false, 9, false},
      {"pcapng, no if_tsresol", interface(-1), false, 6, false},
      {"pcapng, section header alone", section, true, 6, true},
      {"pcapng, section header and more to come", section, false, 6, false},
      {"pcapng, cut in its section header", bytes({0x0A, 0x0D, 0x0D, 0x0A, 28, 0}), true, 6, false},
      {"nothing", {}, true, 6, false},
  };
  for (const auto& test : cases) {
    const qvanalyze::CaptureFileHead head = qvanalyze::ReadCaptureFileHead(test.head, test.wholeFile);
    EXPECT_EQ(head.fractionDigits, test.digits) << test.what;
    EXPECT_EQ(head.onlySectionHeaders, test.onlySectionHeaders) << test.what;
  }
  // Every cut of an interface's block reads safely.
  const std::vector<std::uint8_t> whole = interface(9);
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const qvanalyze::CaptureFileHead head = qvanalyze::ReadCaptureFileHead(cut, true);
    EXPECT_EQ(head.fractionDigits, length == whole.size() ? 9 : 6) << length;
  }
}

}  // namespace
}  // namespace e2e
