// What the analyzer shows of a decoder's results, with a stand-in plug-in
// that echoes its input and reports one value of every sink operation.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <regex>
#include <string_view>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

ProcessResult Echo(std::vector<std::string> arguments) { return AnalyzeWith(EchoPlugin(), std::move(arguments)); }

// The stand-in's attributes for a frame to `port`, as -a shows them.
std::string EchoAttributes(const std::string& stringValue, int port) {
  return "  ATTR_ID_MIP_MOBILE_NODE_NAI = " + stringValue + "  [AddString]\n" +
         "  ATTR_ID_A11_SECTOR = -5  [AddInt8]\n"
         "  ATTR_ID_A11_MESSAGE_TYPE = 255  [AddUInt8]\n"
         "  ATTR_ID_MIP_SESSION_LIFETIME = " + std::to_string(port) + "  [AddUInt16]\n" +
         "  ATTR_ID_MIP_HOME_AGENT = 255.255.255.255  [AddUInt32]\n"
         "  ATTR_ID_A11_SID = -2147483648  [AddInt32]\n"
         "  ATTR_ID_MIP_IDENTIFICATION = 0xffffffffffffffff (2036-02-07T06:28:16.000000Z)  [AddUInt64]\n"
         "  ATTR_ID_CDMA_IMSI = -9223372036854775808  [AddInt64]\n"
         "  #77 = (empty)  [AddEmpty]\n";
}

// The escapes capture: a Mobile IP request whose NAI holds ESC [2J, BEL, a
// backslash, quotes, CR and bytes above 0x7F; an A11 request whose MSID
// holds an OSC title sequence. The stand-in echoes the whole payload.
TEST(HostOutputTest, TextAndAttributesShowWireBytesEscaped) {
  const ProcessResult result = Echo({"-a", GeneratedCapture("escapes")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string expected =
      "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.100:49152 -> 203.0.113.1:434  56 bytes\n"
      "    echo 49152 -> 434, 56 bytes\n"
      "    payload: \\x01\\x00\\x02X\\xc0\\x00\\x02d\\xc63d2\\xcb\\x00q\\x01\\xe8\\xfeo\\x80\\x00\\x00\\x00\\x00"
      "\\x83\\x1emn\\x1b[2J\\x07\\\\x41\"q\"\\x0d\\xe9\\x9b\\xff@example.com\n" +
      EchoAttributes("\"\\x01\"", 434) +
      "\n"
      "Frame 2  2023-11-14T22:13:21.000000Z  192.0.2.10:699 -> 198.51.100.2:699  50 bytes\n"
      "    echo 699 -> 699, 50 bytes\n"
      "    payload: \\x01\n"
      "    \\x07\\x08\\x00\\x00\\x00\\x00\\xc63d\\x02\\xc0\\x00\\x02\n"
      "    \\xe8\\xfeo\\x81\\x00\\x00\\x00\\x00&\\x00\\x00\\x16\\x00\\x00\\x15\\x9f\\x01\\x01\\x1f\\x100010"
      "\\x1b]0;owned\\x07\n" +
      EchoAttributes("\"\\x01\\x0a\\x07\\x08\"", 699) + "\n";
  EXPECT_EQ(result.out, expected);
}

TEST(HostOutputTest, JsonLineHoldsEveryValueTypeAndEveryByteAsItsCodePoint) {
  const ProcessResult result = Echo({"--json", "-c", "1", GeneratedCapture("escapes")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"frame\": 1, \"time\": \"2023-11-14T22:13:20.000000Z\", \"src\": \"192.0.2.100\", \"sport\": 49152, "
            "\"dst\": \"203.0.113.1\", \"dport\": 434, \"bytes\": 56, \"wire_bytes\": 56, \"truncated\": false, "
            "\"text\": \"echo 49152 -> 434, 56 bytes\\npayload: \\u0001\\u0000\\u0002X\\u00C0\\u0000\\u0002d\\u00C63d2"
            "\\u00CB\\u0000q\\u0001\\u00E8\\u00FEo\\u0080\\u0000\\u0000\\u0000\\u0000\\u0083\\u001Emn\\u001B[2J\\u0007"
            "\\\\x41\\\"q\\\"\\r\\u00E9\\u009B\\u00FF@example.com\\n\", "
            "\"attributes\": [{\"name\": \"ATTR_ID_MIP_MOBILE_NODE_NAI\", \"op\": \"AddString\", \"value\": \"\\u0001\"}, "
            "{\"name\": \"ATTR_ID_A11_SECTOR\", \"op\": \"AddInt8\", \"value\": -5}, "
            "{\"name\": \"ATTR_ID_A11_MESSAGE_TYPE\", \"op\": \"AddUInt8\", \"value\": 255}, "
            "{\"name\": \"ATTR_ID_MIP_SESSION_LIFETIME\", \"op\": \"AddUInt16\", \"value\": 434}, "
            "{\"name\": \"ATTR_ID_MIP_HOME_AGENT\", \"op\": \"AddUInt32\", \"value\": 4294967295, "
            "\"display\": \"255.255.255.255\"}, "
            "{\"name\": \"ATTR_ID_A11_SID\", \"op\": \"AddInt32\", \"value\": -2147483648}, "
            "{\"name\": \"ATTR_ID_MIP_IDENTIFICATION\", \"op\": \"AddUInt64\", \"value\": 18446744073709551615, "
            "\"display\": \"0xffffffffffffffff (2036-02-07T06:28:16.000000Z)\"}, "
            "{\"name\": \"ATTR_ID_CDMA_IMSI\", \"op\": \"AddInt64\", \"value\": -9223372036854775808, "
            "\"display\": \"-9223372036854775808\"}, "
            "{\"name\": \"#77\", \"op\": \"AddEmpty\", \"value\": null}]}\n");
}

TEST(HostOutputTest, NoOutputFormLetsAControlByteThrough) {
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{{}, {"-a"}, {"--json"}}) {
    std::vector<std::string> arguments = form;
    arguments.push_back(GeneratedCapture("escapes"));
    const ProcessResult result = Echo(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_FALSE(HasTerminalControlBytes(result.out)) << testing::PrintToString(form) << "\n" << result.out;
  }
}

// Frames to skip among frames to decode. The stand-in never writes text
// with the produce-text flag clear, so only the headers remain.
TEST(HostOutputTest, SkipsWhatItCannotDecodeAndCountsWhy) {
  const ProcessResult result = Echo({"--no-text", "--stats", GeneratedCapture("mixed")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "Frame 5  2023-11-14T22:13:20.005000Z  192.0.2.10:699 -> 198.51.100.2:51000  164 bytes\n\n"
            "Frame 6  2023-11-14T22:13:20.006000Z  192.0.2.100:49152 -> 203.0.113.1:434  0 bytes\n\n"
            "Frame 8  2023-11-14T22:13:20.008000Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes, reassembled from 2 "
            "fragments\n\n"
            "Frame 10  2023-11-14T22:13:20.010000Z  [2001:db8:0:3::64]:49152 -> [2001:db8:0:4::1]:434  105 bytes, "
            "reassembled from 2 fragments\n\n"
            "Frame 13  2023-11-14T22:13:20.013000Z  192.0.2.100:49152 -> 203.0.113.1:434  105 bytes\n\n"
            "Statistics\n"
            "          14  frames read\n"
            "           5  frames decoded\n"
            "           0  decoded on a truncated payload\n"
            "\n"
            "Decoded frames by protocol and message type\n"
            "           5  3GPP2 A11  255\n"
            "\n"
            "Registration Reply codes\n"
            "              none\n"
            "\n"
            "Registration Acknowledge statuses\n"
            "              none\n"
            "\n"
            "Extension types\n"
            "              none\n"
            "\n"
            "IP reassembly\n"
            "           2  datagrams reassembled\n"
            "           4  fragments in them\n"
            "           0  fragments dropped as duplicates\n"
            "           0  fragments overlapping in IPv4, the bytes that came first kept\n"
            "           0  fragments overlapping in IPv6, their whole datagram dropped\n"
            "           0  fragments of IPv6 datagrams dropped for an earlier overlap\n"
            "           0  fragments contradicting their datagram's size, datagram dropped\n"
            "           0  fragments cut short by the capture\n"
            "           0  fragments of datagrams that timed out\n"
            "           0  fragments of datagrams dropped to stay within the memory limit\n"
            "           0  fragments of datagrams incomplete at the end of the capture\n"
            "         300  bytes held at most at once\n"
            "\n"
            "Frames skipped\n"
            "           4  not UDP\n"
            "           1  UDP on ports the plug-in does not bind\n"
            "           2  IP fragments not completing a datagram\n"
            "           1  cut short before the UDP payload\n"
            "           1  malformed IP headers\n"
            "           0  nested in more than 8 tunnels\n"
            "           0  not matching the filter\n");
}

TEST(HostOutputTest, JsonWithoutTextLeavesTheMemberOutAndSendsStatisticsToStderr) {
  const ProcessResult result = Echo({"--json", "--no-text", "--stats", "-c", "1", GeneratedCapture("mixed")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.find("\"text\""), std::string::npos) << result.out;
  EXPECT_EQ(result.out.rfind("{\"frame\": 5, ", 0), 0u) << result.out;
  EXPECT_EQ(result.err.rfind("Statistics\n           5  frames read\n           1  frames decoded\n", 0), 0u)
      << result.err;
}

// Frame numbers count every frame of the file, filtered out or not.
TEST(HostOutputTest, FilterKeepsTheCapturesFrameNumbers) {
  const ProcessResult result = Echo({"--no-text", "-f", "udp dst port 434", GeneratedCapture("mixed")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "Frame 6  2023-11-14T22:13:20.006000Z  192.0.2.100:49152 -> 203.0.113.1:434  0 bytes\n\n"
            "Frame 13  2023-11-14T22:13:20.013000Z  192.0.2.100:49152 -> 203.0.113.1:434  105 bytes\n\n");
}

TEST(HostOutputTest, CountStopsAfterThatManyDecodedFrames) {
  const ProcessResult result = Echo({"--no-text", "-c", "2", GeneratedCapture("mixed")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "Frame 5  2023-11-14T22:13:20.005000Z  192.0.2.10:699 -> 198.51.100.2:51000  164 bytes\n\n"
            "Frame 6  2023-11-14T22:13:20.006000Z  192.0.2.100:49152 -> 203.0.113.1:434  0 bytes\n\n");
}

// The same two requests, the A11 one over IPv4 and the Mobile IP one over
// IPv6, on every link type and in both file formats (pcapng with
// nanosecond timestamps, shown as such).
TEST(HostOutputTest, EveryLinkTypeAndFileFormatYieldsTheSameFrames) {
  const auto expected = [](const std::string& fraction) {
    return "Frame 1  2023-11-14T22:13:20." + fraction + "Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes\n\n" +
           "Frame 2  2023-11-14T22:13:20.5" + fraction.substr(1) +
           "Z  [2001:db8:0:3::64]:49152 -> [2001:db8:0:4::1]:434  105 bytes\n\n";
  };
  for (const char* link : {"ethernet", "vlan", "qinq", "sll", "sll2", "raw", "null", "loop"}) {
    for (const auto& [extension, fraction] : {std::pair{".pcap", "000000"}, std::pair{".pcapng", "000000000"}}) {
      const ProcessResult result = Echo({"--no-text", GeneratedCapture(std::string("link-") + link, extension)});
      EXPECT_EQ(result.exitStatus, 0) << link << extension << ": " << result.err;
      EXPECT_EQ(result.out, expected(fraction)) << link << extension;
    }
  }
}

// The generator's two requests in pcap with the record times rewritten:
// in a file of nanoseconds, two a nanosecond apart; in one of microseconds,
// the first record at 0x80000000 seconds, which the unsigned field holds.
TEST(HostOutputTest, TimesInTheCapturesOwnPrecisionFromUnsignedSeconds) {
  const std::string capture = ReadFile(GeneratedCapture("link-ethernet"));
  const auto setWord = [](std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t index = 0; index < 4; ++index) bytes[offset + index] = static_cast<char>(value >> (8 * index));
  };
  constexpr std::size_t kFileHeader = 24;
  constexpr std::size_t kRecordHeader = 16;
  std::size_t firstLength = 0;
  for (std::size_t index = 4; index-- > 0;) {
    firstLength = firstLength << 8 | static_cast<unsigned char>(capture[kFileHeader + 8 + index]);
  }
  const std::size_t second = kFileHeader + kRecordHeader + firstLength;
  std::string nanoseconds = capture;
  setWord(nanoseconds, 0, 0xA1B23C4D);
  setWord(nanoseconds, kFileHeader + 4, 123456789);
  setWord(nanoseconds, second + 4, 123456790);
  std::string late = capture;
  setWord(late, kFileHeader, 0x80000000);
  const std::string nanosecondPath = ScratchDirectory() + "/nanoseconds.pcap";
  const std::string latePath = ScratchDirectory() + "/late.pcap";
  WriteFile(nanosecondPath, nanoseconds);
  WriteFile(latePath, late);
  const std::string first = "192.0.2.10:699 -> 198.51.100.1:699  164 bytes\n\n";
  const std::string next = "[2001:db8:0:3::64]:49152 -> [2001:db8:0:4::1]:434  105 bytes\n\n";
  const ProcessResult precise = Echo({"--no-text", nanosecondPath});
  EXPECT_EQ(precise.out, "Frame 1  2023-11-14T22:13:20.123456789Z  " + first +
                             "Frame 2  2023-11-14T22:13:20.123456790Z  " + next);
  const ProcessResult unsignedSeconds = Echo({"--no-text", latePath});
  EXPECT_EQ(unsignedSeconds.out, "Frame 1  2038-01-19T03:14:08.000000Z  " + first +
                                     "Frame 2  2023-11-14T22:13:20.500000Z  " + next);
}

// 96 captured bytes less 18 of Ethernet with its tag, 20 of IP, 8 of UDP,
// of the 164 and 65 the datagrams carry.
TEST(HostOutputTest, DecodesTheBytesASnapshotLengthLeftAndShowsBothLengths) {
  const ProcessResult text = Echo({"--no-text", GeneratedCapture("snaplen")});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.10:699 -> 198.51.100.1:699  50 of 164 bytes, truncated\n\n"
            "Frame 2  2023-11-14T22:13:20.012000Z  198.51.100.1:699 -> 192.0.2.10:699  50 of 65 bytes, truncated\n\n");
  const ProcessResult json = Echo({"--json", "--no-text", GeneratedCapture("snaplen")});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_NE(json.out.find("\"frame\": 1, "), std::string::npos);
  EXPECT_NE(json.out.find("\"bytes\": 50, \"wire_bytes\": 164, \"truncated\": true, "), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"bytes\": 50, \"wire_bytes\": 65, \"truncated\": true, "), std::string::npos) << json.out;
}

// Each frame's UDP length disagrees with its IP header's: the header line
// and the JSON object show both, and the statistics count them.
TEST(HostOutputTest, UdpLengthsThatDisagreeWithIpAreShownAndCounted) {
  const ProcessResult text = Echo({"--no-text", "--stats", GeneratedCapture("udp-lengths")});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out.substr(0, text.out.find("\nDecoded frames")),
            "Frame 1  2023-11-14T22:13:20.000000Z  192.0.2.10:699 -> 198.51.100.1:699  164 of 174 bytes, truncated, "
            "UDP length 182, IP payload 172\n\n"
            "Frame 2  2023-11-14T22:13:20.001000Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes, "
            "UDP length 172, IP payload 182\n\n"
            "Frame 3  2023-11-14T22:13:20.002000Z  [2001:db8:0:1::a]:699 -> [2001:db8:0:2::1]:699  160 bytes, "
            "UDP length 168, IP payload 172\n\n"
            "Statistics\n"
            "           3  frames read\n"
            "           3  frames decoded\n"
            "           1  decoded on a truncated payload\n"
            "           3  decoded with a UDP length that disagrees with IP's\n");
  const ProcessResult json = Echo({"--json", "--no-text", "-c", "1", GeneratedCapture("udp-lengths")});
  EXPECT_NE(json.out.find("\"bytes\": 164, \"wire_bytes\": 174, \"truncated\": true, \"udp_length\": 182, "
                          "\"ip_payload_length\": 172, \"attributes\": "),
            std::string::npos)
      << json.out;
}

// libpcap refuses a pcapng file without an interface; holding only a
// section header (of either byte order), it is a capture without frames.
TEST(HostOutputTest, PcapngOfASectionHeaderAloneIsAnEmptyCapture) {
  const std::string littleEndian("\x0a\x0d\x0d\x0a\x1c\0\0\0\x4d\x3c\x2b\x1a\x01\0\0\0"
                                 "\xff\xff\xff\xff\xff\xff\xff\xff\x1c\0\0\0", 28);
  const std::string bigEndian("\x0a\x0d\x0d\x0a\0\0\0\x1c\x1a\x2b\x3c\x4d\0\x01\0\0"
                              "\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\x1c", 28);
  for (const std::string& bytes : {littleEndian, bigEndian, littleEndian + bigEndian}) {
    const std::string path = ScratchDirectory() + "/section-only.pcapng";
    WriteFile(path, bytes);
    const ProcessResult result = Echo({"--stats", path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Statistics\n           0  frames read\n", 0), 0u) << result.out;
  }
  // Anything else after the section header is read, and refused, by libpcap.
  const std::string path = ScratchDirectory() + "/section-and-more.pcapng";
  WriteFile(path, littleEndian + "more");
  EXPECT_EQ(Echo({path}).exitStatus, 2);
}

// A capture filter sees the header after a VLAN tag only behind "vlan":
// when it matches no frame and the frames carry tags, one line says so,
// with as many "vlan and" as the tags.
TEST(HostOutputTest, FilterMatchingNoTaggedFrameSaysHowToFilterTaggedFrames) {
  const std::string advice =
      "qvo-analyze: the filter matched no frame; the frames carry VLAN tags, and a filter sees past a tag only "
      "after \"vlan and\": try -f \"";
  const struct {
    const char* capture;
    const char* filter;
    std::string err;
  } cases[] = {
      {"link-vlan", "host 192.0.2.10", advice + "vlan and host 192.0.2.10\"\n"},
      {"link-qinq", "udp port 699", advice + "vlan and vlan and udp port 699\"\n"},
      {"link-vlan", "vlan and host 192.0.2.10", ""},
      {"link-ethernet", "host 192.0.2.77", ""},
  };
  for (const auto& test : cases) {
    const ProcessResult result = Echo({"--no-text", "-f", test.filter, GeneratedCapture(test.capture)});
    EXPECT_EQ(result.exitStatus, 0) << test.capture << " " << test.filter;
    EXPECT_EQ(result.err, test.err) << test.capture << " " << test.filter;
  }
}

TEST(HostOutputTest, XmlPrintsThePluginsDocument) {
  const ProcessResult result = Echo({"--xml"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "<?xml version=\"1.0\"?>\n"
            "<Quilvo:ProtocolDecoder Name=\"ECHO\" Family=\"TEST\" Version=\"1.0\" Vendor=\"Test\">\n"
            "<Quilvo:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MobileIP\"/>\n"
            "<Quilvo:Binding Value=\"80\" Host=\"TCP\" Type=\"TCP/UDP Port\"/>\n"
            "<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>\n"
            "</Quilvo:ProtocolDecoder>\n");
}

// The stand-in logs at levels 20000 and 10000 through the service the
// analyzer registers before it loads a plug-in.
TEST(HostOutputTest, LogLevelIsTheLoggingServicesThreshold) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> levels;
  } cases[] = {
      {{}, {}},
      {{"--log-level", "15000"}, {"20000"}},
      {{"--log-level", "0"}, {"20000", "10000"}},
  };
  for (const auto& test : cases) {
    std::vector<std::string> arguments = test.options;
    arguments.push_back("--xml");
    const ProcessResult result = Echo(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> levels;
    for (std::size_t start = 0, end = 0; (end = result.err.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = result.err.substr(start, end - start);
      // time, category, level, origin, text
      const std::size_t category = line.find(' ') + 1;
      const std::size_t level = line.find(' ', category) + 1;
      EXPECT_EQ(line.substr(category, level - category), "test.echo ") << line;
      levels.push_back(line.substr(level, line.find(' ', level) - level));
    }
    EXPECT_EQ(levels, test.levels) << result.err;
  }
}

// The version block is read from the file, which is not loaded: a copy of
// the stand-in given a section of strings, one of them with control bytes.
TEST(HostOutputTest, PluginInfoShowsTheVersionSectionsStrings) {
  const std::string block = ScratchDirectory() + "/block";
  constexpr char kStrings[] = "FileVersion=1.2.3.4\0\0Name=\x1b[31mred\0";
  WriteFile(block, std::string(kStrings, sizeof kStrings - 1));
  const std::string plugin = ScratchDirectory() + "/versioned.so";
  const ProcessResult added =
      RunProgram("/usr/bin/objcopy", {"--add-section", ".qvp_version=" + block, EchoPlugin(), plugin});
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  const ProcessResult result = AnalyzeWith(plugin, {"--plugin-info"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "FileVersion=1.2.3.4\nName=\\x1b[31mred\n");
}

// 4097 Ethernet frames of 60 bytes, of type 0x88b5 (local experimental),
// that the analyzer skips: the 4096th brings the first progress report.
std::string ProgressCapture() {
  constexpr int kFrames = 4097;
  std::string capture("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\x01\0\0\0", 24);
  std::string record("\0\0\0\0\0\0\0\0\x3c\0\0\0\x3c\0\0\0", 16);
  std::string frame(60, '\0');
  frame[12] = '\x88';
  frame[13] = '\xb5';
  record += frame;
  for (int index = 0; index < kFrames; ++index) capture += record;
  return capture;
}

// `text` as a regular expression that matches it alone.
std::string Literally(const std::string& text) {
  std::string pattern;
  for (const char character : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(character) != std::string_view::npos) pattern += '\\';
    pattern += character;
  }
  return pattern;
}

// The progress line reports a capture file's reading on stderr when that is
// a terminal and the frames go elsewhere, and is wiped when the reading ends
// or before an error is shown. Each case runs a shell command line, on a
// terminal of script(1)'s own or with stderr on a pipe, with the size above
// which a file is reported set; all that reaches the terminal, or stdout
// and stderr, matches `shown` whole.
TEST(HostOutputTest, ProgressLineOnlyOnATerminalWhileTheFramesGoElsewhere) {
  const std::string capture = ScratchDirectory() + "/progress.pcap";
  const std::string cut = ScratchDirectory() + "/progress-cut.pcap";
  const std::string whole = ProgressCapture();
  WriteFile(capture, whole);
  WriteFile(cut, whole.substr(0, whole.size() - 10));
  const std::string analyze = Analyzer() + " --plugin " + EchoPlugin();
  // One report, at frame 4096, then the line wiped.
  const std::string reportThenWiped = R"(\r *[0-9]+\.[0-9]%  4096 frames  [0-9]+ frames/s   \r {60}\r)";
  struct Case {
    const char* name;
    bool onATerminal;
    std::uint64_t smallestReported;
    std::string command;
    int exitStatus;
    std::string shown;
  };
  const Case cases[] = {
      {"on a terminal while the frames go to a file", true, whole.size() - 1,
       analyze + " --no-text " + capture + " >/dev/null", 0, reportThenWiped},
      {"a file no larger than the size set", true, whole.size(), analyze + " --no-text " + capture + " >/dev/null",
       0, ""},
      {"stderr not a terminal", false, 0, analyze + " --no-text " + capture, 0, ""},
      // A pipe, a FIFO or standard input has no size to measure progress by.
      {"a capture from a pipe", true, 0, "cat " + capture + " | " + analyze + " --no-text - >/dev/null", 0, ""},
      // With the frames on the terminal too, the line would mix with them.
      {"the frames on the terminal", true, 0, analyze + " --no-text " + capture, 0, ""},
      // An error at the end of the file comes on a line of its own.
      {"an error after a report", true, 0, analyze + " " + cut + " >/dev/null", 1,
       reportThenWiped + Literally("qvo-analyze: " + cut + ": capture cut short: ") + "[^\r\n]+\r\n"},
  };
  for (const Case& c : cases) {
    const std::string command = "QVO_PROGRESS_AFTER_BYTES=" + std::to_string(c.smallestReported) + " " + c.command;
    const ProcessResult result = c.onATerminal ? RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"})
                                               : RunProgram("/bin/sh", {"-c", command});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
    const std::string shown = result.out + result.err;
    EXPECT_TRUE(std::regex_match(shown, std::regex(c.shown))) << c.name << ":\n" << testing::PrintToString(shown);
  }
}

// A file whose reading a signal stops exits as that signal's 128 + number,
// after the frames decoded and the statistics. The output goes to a pipe
// that the test stops reading, so the analyzer is still at work when the
// signal comes.
TEST(HostOutputTest, SignalStoppingAFilesReadingSetsTheExitStatus) {
  constexpr int kFrames = 100000;
  const std::string path = ScratchDirectory() + "/many.pcap";
  const ProcessResult made =
      RunProgram(BinaryPath("qvo-make-capture"), {"--frames", std::to_string(kFrames), "sessions", path});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  for (const auto& [signalNumber, exitStatus] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    BackgroundProcess analyzer(Analyzer(), {"--plugin", EchoPlugin(), "--stats", path});
    ASSERT_TRUE(analyzer.WaitForOutput("Frame 1  ", 10s));
    analyzer.Signal(signalNumber);
    const ProcessResult result = analyzer.Finish(30s);
    EXPECT_EQ(result.exitStatus, exitStatus) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nStatistics\n"), std::string::npos);
    EXPECT_EQ(result.out.find(std::to_string(kFrames) + "  frames read"), std::string::npos);
  }
}

TEST(HostOutputTest, HelpAndVersionNeedNoCapture) {
  const ProcessResult help = RunProgram(Analyzer(), {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("Usage: qvo-analyze [OPTIONS] CAPTURE...\n", 0), 0u) << help.out;
  const std::string statuses = help.out.substr(help.out.find("\nExit status:\n"));
  for (const char* status : {"\n  0    ", "\n  1    ", "\n  2    ", "\n  130  ", "\n  143  "}) {
    EXPECT_NE(statuses.find(status), std::string::npos) << status << " in\n" << help.out;
  }
  // Help wins over anything else on the line.
  EXPECT_EQ(RunProgram(Analyzer(), {"--xml", "--help", "--plugin-info"}).out, help.out);
  const ProcessResult version = RunProgram(Analyzer(), {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("qvo-analyze " QV_PROJECT_VERSION "\nlibpcap version ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace e2e
