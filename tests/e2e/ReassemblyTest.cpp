// IP fragments put together before decoding: in order, out of order,
// overlapping, duplicated or missing, each decodes what tshark decodes
// (IPv6 overlaps aside, which drop the datagram as RFC 5722 says), and the
// fragments held stay within the memory limit whatever the capture holds.
#include <gtest/gtest.h>

#include <regex>

#include "analyzer/parse/Reassembly.h"
#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/TsharkOracle.h"

namespace e2e {
namespace {

using qvanalyze::FragmentDrop;
using qvanalyze::IpFragment;
using qvanalyze::Reassembler;

TEST(ReassemblyTest, FragmentsDecodeWhatTsharkDecodes) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"fragments-in-order", 26}, {"fragments-reversed", 26}, {"fragments-overlapping", 26},
      {"fragments-missing", 13},  {"fragments-ipv6", 26},     {"fragments-ipv6-reversed", 26},
  };
  for (const auto& [name, datagrams] : cases) {
    const std::string capture = GeneratedCapture(name);
    const std::vector<DecodedValues> expected = TsharkDecodes(capture);
    EXPECT_EQ(expected.size(), datagrams) << name;
    EXPECT_EQ(AnalyzerDecodes({capture}), expected) << name;
  }
}

TEST(ReassemblyTest, ReassembledFramesSayFromHowManyFragments) {
  const std::string capture = GeneratedCapture("fragments-in-order");
  const ProcessResult text = AnalyzeWith(RealPlugin(), {"--no-text", "-c", "1", capture});
  EXPECT_EQ(text.out,
            "Frame 4  2023-11-14T22:13:20.000003Z  192.0.2.10:699 -> 198.51.100.1:699  164 bytes, reassembled from 4 "
            "fragments\n\n");
  const ProcessResult json = AnalyzeWith(RealPlugin(), {"--json", "--no-text", "-c", "1", capture});
  EXPECT_NE(json.out.find(", \"truncated\": false, \"fragments\": 4, \"attributes\": "), std::string::npos) << json.out;
}

// Fragments reach the reassembly in capture order on any number of threads.
TEST(ReassemblyTest, EveryThreadCountReassemblesAlike) {
  for (const char* name : {"fragments-reversed", "fragments-ipv6-overlapping", "fragments-missing"}) {
    const std::string capture = GeneratedCapture(name);
    const ProcessResult one = AnalyzeWith(RealPlugin(), {"-a", "--stats", capture});
    for (const char* jobs : {"2", "4"}) {
      const ProcessResult many = AnalyzeWith(RealPlugin(), {"-a", "--stats", "-j", jobs, capture});
      EXPECT_EQ(many.out, one.out) << name << " on " << jobs << " threads";
    }
  }
}

// Every other datagram has a fragment overlapping the one before it: all
// of it is dropped, where tshark puts it together anyway.
TEST(ReassemblyTest, Ipv6OverlapDropsTheWholeDatagram) {
  const std::string capture = GeneratedCapture("fragments-ipv6-overlapping");
  const std::vector<DecodedValues> tshark = TsharkDecodes(capture);
  ASSERT_EQ(tshark.size(), 26u);
  std::vector<DecodedValues> expected;
  for (std::size_t index = 1; index < tshark.size(); index += 2) expected.push_back(tshark[index]);
  EXPECT_EQ(AnalyzerDecodes({capture}), expected);

  const ProcessResult statistics = AnalyzeWith(RealPlugin(), {"--no-text", "--stats", capture});
  EXPECT_NE(statistics.out.find("\n          13  datagrams reassembled\n"), std::string::npos) << statistics.out;
  // Each dropped datagram: its first fragment and the overlapping one; the
  // rest of it follows the drop.
  EXPECT_NE(statistics.out.find("\n          26  fragments overlapping in IPv6, their whole datagram dropped\n"),
            std::string::npos)
      << statistics.out;
}

std::uint64_t Counted(const std::string& report, const std::string& label) {
  const std::regex row("\n +([0-9]+)  " + label + "\n");
  std::smatch match;
  if (!std::regex_search(report, match, row)) return ~std::uint64_t{0};
  return std::stoull(match[1]);
}

// 2,000 first fragments that are never completed: the bytes held stay
// within the limit, the oldest datagrams going first, their frames kept
// for -w included; with a timeout they go by age instead.
TEST(ReassemblyTest, UnfinishedFragmentsStayWithinTheMemoryLimit) {
  const std::string capture = GeneratedCapture("fragments-unfinished");
  const std::vector<std::string> writings[] = {{}, {"-w", "/dev/null"}};
  for (const std::vector<std::string>& writing : writings) {
    for (const std::uint64_t limit : {16384u, 65536u, 1048576u}) {
      std::vector<std::string> arguments = {"--no-text", "--stats", "--fragment-memory", std::to_string(limit), capture};
      arguments.insert(arguments.end(), writing.begin(), writing.end());
      const ProcessResult result = AnalyzeWith(RealPlugin(), arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_LE(Counted(result.out, "bytes held at most at once"), limit) << result.out;
      EXPECT_GT(Counted(result.out, "fragments of datagrams dropped to stay within the memory limit"), 0u) << result.out;
      EXPECT_EQ(Counted(result.out, "fragments of datagrams dropped to stay within the memory limit") +
                    Counted(result.out, "fragments of datagrams incomplete at the end of the capture"),
                2000u)
          << result.out;
    }
  }
  // One frame every 100 µs: with a timeout of 10 ms about 100 are held.
  const ProcessResult timed = AnalyzeWith(RealPlugin(), {"--no-text", "--stats", "--fragment-timeout", "0.01", capture});
  EXPECT_GT(Counted(timed.out, "fragments of datagrams that timed out"), 1800u) << timed.out;
  EXPECT_EQ(Counted(timed.out, "fragments of datagrams dropped to stay within the memory limit"), 0u) << timed.out;
}

// The rules each fragment meets, fed one by one to a reassembler.
struct Piece {
  std::uint32_t offset;
  std::vector<std::uint8_t> bytes;
  bool more;
};

IpFragment FragmentOf(std::uint8_t version, const Piece& piece) {
  IpFragment fragment;
  fragment.version = version;
  fragment.source.version = version;
  fragment.destination.version = version;
  fragment.destination.bytes[0] = 1;
  fragment.identification = 7;
  fragment.protocol = 17;
  fragment.offset = piece.offset;
  fragment.moreFragments = piece.more;
  fragment.bytes = piece.bytes;
  return fragment;
}

TEST(ReassemblyTest, OverlapsDuplicatesAndContradictionsFollowEachVersionsRule) {
  const std::vector<std::uint8_t> a(8, 'a');
  const std::vector<std::uint8_t> b(8, 'b');
  const std::vector<std::uint8_t> bb(16, 'b');
  struct Case {
    const char* what;
    std::uint8_t version;
    std::vector<Piece> pieces;
    std::string reassembled;  // empty when nothing comes out
    FragmentDrop drop;
    std::uint64_t dropped;
    // The pieces whose frames come with the datagram, by number.
    std::string frames;
  };
  const Case cases[] = {
      {"IPv4: the first bytes win", 4, {{0, a, true}, {0, bb, true}, {16, a, false}}, "aaaaaaaabbbbbbbbaaaaaaaa",
       FragmentDrop::Ipv4OverlapIgnored, 1, "0 1 2"},
      {"IPv4: an exact duplicate is dropped alone", 4, {{0, a, true}, {0, a, true}, {8, b, false}}, "aaaaaaaabbbbbbbb",
       FragmentDrop::Duplicate, 1, "0 2"},
      {"IPv6: an exact duplicate is dropped alone", 6, {{0, a, true}, {0, a, true}, {8, b, false}}, "aaaaaaaabbbbbbbb",
       FragmentDrop::Duplicate, 1, "0 2"},
      {"IPv6: an overlap drops the datagram", 6, {{0, a, true}, {0, bb, true}}, "", FragmentDrop::Ipv6Overlap, 2, ""},
      {"IPv6: and what follows it", 6, {{0, a, true}, {0, bb, true}, {16, a, false}}, "",
       FragmentDrop::AfterIpv6Overlap, 1, ""},
      {"a second last fragment with another end", 4, {{8, a, false}, {8, bb, false}}, "", FragmentDrop::Inconsistent, 2,
       ""},
      {"a fragment beyond the last one's end", 4, {{8, a, false}, {16, a, true}}, "", FragmentDrop::Inconsistent, 2,
       ""},
      {"past 65,535 bytes", 4, {{65532, a, false}}, "", FragmentDrop::Inconsistent, 1, ""},
  };
  for (const qvanalyze::FragmentFrames kept : {qvanalyze::FragmentFrames::Dropped, qvanalyze::FragmentFrames::Kept}) {
    const bool keeping = kept == qvanalyze::FragmentFrames::Kept;
    for (const Case& test : cases) {
      Reassembler reassembler(qvanalyze::ReassemblyLimits{}, kept);
      std::string reassembled;
      std::string frames;
      for (std::size_t index = 0; index < test.pieces.size(); ++index) {
        // Each piece's frame tells which it is by its time and its bytes.
        const std::vector<std::uint8_t> bytes(index + 1, static_cast<std::uint8_t>(index));
        const qvanalyze::FrameImage captured{static_cast<std::int64_t>(index), 0, 6, 1, 60, bytes};
        if (const auto whole = reassembler.Add(FragmentOf(test.version, test.pieces[index]), 0, captured)) {
          reassembled.assign(whole->payload.begin(), whole->payload.end());
          for (const qvanalyze::FrameImage& frame : whole->frames) {
            const bool same = frame.bytes.size() == static_cast<std::size_t>(frame.seconds) + 1 &&
                              frame.bytes[0] == frame.seconds && frame.wireLength == 60;
            frames += (frames.empty() ? "" : " ") + std::to_string(frame.seconds) + (same ? "" : "(other bytes)");
          }
        }
      }
      EXPECT_EQ(reassembled, test.reassembled) << test.what;
      EXPECT_EQ(reassembler.Counters().dropped[static_cast<std::size_t>(test.drop)], test.dropped) << test.what;
      EXPECT_EQ(frames, keeping ? test.frames : "") << test.what;
      reassembler.Finish();
      EXPECT_EQ(reassembler.BytesHeld(), 0u) << test.what;
    }
  }
}

// The fragments' frames count within the memory limit: a datagram that fits
// alone does not with its frames.
TEST(ReassemblyTest, KeptFramesCountWithinTheMemoryLimit) {
  const qvanalyze::ReassemblyLimits limits{4096, 30'000'000};
  const std::vector<std::uint8_t> frameBytes(3000, 0x45);
  const qvanalyze::FrameImage captured{0, 0, 6, 1, 3000, frameBytes};
  const Piece pieces[] = {{0, std::vector<std::uint8_t>(8, 'a'), true}, {8, std::vector<std::uint8_t>(8, 'b'), false}};
  for (const qvanalyze::FragmentFrames kept : {qvanalyze::FragmentFrames::Dropped, qvanalyze::FragmentFrames::Kept}) {
    Reassembler reassembler(limits, kept);
    std::size_t whole = 0;
    for (const Piece& piece : pieces) whole += reassembler.Add(FragmentOf(4, piece), 0, captured).has_value();
    const bool keeping = kept == qvanalyze::FragmentFrames::Kept;
    EXPECT_EQ(whole, keeping ? 0u : 1u);
    EXPECT_EQ(reassembler.Counters().dropped[static_cast<std::size_t>(FragmentDrop::OverMemoryLimit)],
              keeping ? 2u : 0u);
    EXPECT_LE(reassembler.Counters().peakBytesHeld, limits.mostBytesHeld);
    EXPECT_EQ(reassembler.BytesHeld(), 0u);
  }
}

}  // namespace
}  // namespace e2e
