#include "tests/e2e/support/CaptureInvariants.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "analyzer/pipeline/Analysis.h"
#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/capture/CaptureInput.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/pipeline/ParallelAnalysis.h"
#include "analyzer/parse/Reassembly.h"

namespace e2e {
namespace {

using qvanalyze::OutputFormat;

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// Takes the place of the null output: keeps nothing, but looks at every line
// the writer hands over and counts the frames reported.
class CheckingOutput final : public qvanalyze::OutputStream {
 public:
  explicit CheckingOutput(OutputFormat format) : format_(format) {}

  void Write(std::string_view text) override {
    if (problem_.empty()) problem_ = Check(text);
  }
  void EndOfFrame() override { ++framesReported_; }

  const std::string& Problem() const { return problem_; }
  std::uint64_t FramesReported() const { return framesReported_; }

 private:
  // A text report is whole lines of printable ASCII and tabs, laid out as
  // frames; a JSON one is one line of ASCII holding one object.
  std::string Check(std::string_view text) {
    const bool json = format_ == OutputFormat::JsonLines;
    const std::string_view form = json ? "a JSON report" : "a text report";
    if (text.empty() || text.back() != '\n') return std::string(form) + " does not end its line";
    const std::string_view body = text.substr(0, text.size() - 1);
    for (const char character : body) {
      const auto byte = static_cast<unsigned char>(character);
      if (IsPrintableAscii(byte) || (!json && (byte == '\n' || byte == '\t'))) continue;
      return std::string(form) + " holds the byte " + std::to_string(byte);
    }
    if (json) {
      // Read through without building it: one value, an object.
      rapidjson::Reader reader;
      rapidjson::BaseReaderHandler<> ignored;
      rapidjson::MemoryStream stream(body.data(), body.size());
      if (body.empty() || body.front() != '{' || reader.Parse(stream, ignored).IsError()) {
        return "a JSON report is not one object";
      }
      return {};
    }
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      std::string problem = CheckTextLine(text.substr(start, end - start));
      if (!problem.empty()) return problem;
    }
    return {};
  }

  // A frame in text is its header alone at column 0, lines indented under
  // it, then an empty line; a tab only where an indented line begins.
  std::string CheckTextLine(std::string_view line) {
    const bool header = line.starts_with("Frame ");
    if (header != expectingHeader_) return expectingHeader_ ? "a frame does not start with its header" : "a line looks like a frame header";
    expectingHeader_ = line.empty();
    if (header || line.empty()) return {};
    if (!line.starts_with("  ")) return "a line of a frame is not indented: " + std::string(line);
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos && line.find_first_not_of(' ') != tab) return "a tab inside a line";
    return {};
  }

  OutputFormat format_;
  bool expectingHeader_ = true;
  std::string problem_;
  std::uint64_t framesReported_ = 0;
};

// One analysis in one output form; empty when its promises hold.
std::string AnalyzeInForm(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                          std::span<const std::uint8_t> capture, OutputFormat format,
                          qvanalyze::InMemoryResult& result) {
  qvanalyze::InMemoryOptions options;
  options.format = format;
  CheckingOutput out(format);
  result = qvanalyze::AnalyzeCaptureInMemory(plugin, bindings, capture, options, out);
  if (!out.Problem().empty()) return out.Problem();
  if (result.framesDecoded > result.framesRead) return "more frames decoded than read";
  if (out.FramesReported() != result.framesDecoded) return "a decoded frame was not reported exactly once";
  return {};
}

std::string FrameLine(const qvanalyze::CapturedFrame& frame) {
  std::string line = std::to_string(frame.seconds) + "." + std::to_string(frame.fraction) + "/" +
                     std::to_string(frame.fractionDigits) + " link " + std::to_string(frame.dataLinkType) + " wire " +
                     std::to_string(frame.wireLength) + " bytes";
  for (const std::uint8_t byte : frame.bytes) {
    line += ' ';
    line += std::to_string(byte);
  }
  return line;
}

// A capture read to its end: a line for each frame, then how it ended, with
// the path it was read by as CAPTURE.
std::vector<std::string> ReadAllFrames(const std::string& path) {
  std::vector<std::string> lines;
  try {
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(path);
    qvanalyze::CapturedFrame frame;
    while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) {
      lines.push_back(FrameLine(frame));
    }
    lines.emplace_back("end");
  } catch (const qvanalyze::AnalyzerError& error) {
    std::string message = error.what();
    for (std::size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      message.replace(at, path.size(), "CAPTURE");
    }
    lines.push_back(message + " (exit status " + std::to_string(error.ExitStatus()) + ")");
  }
  return lines;
}

std::vector<std::string> ReadFromMemory(std::span<const std::uint8_t> capture) {
  std::vector<std::string> lines;
  try {
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenMemory(capture, "CAPTURE");
    qvanalyze::CapturedFrame frame;
    while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) lines.push_back(FrameLine(frame));
    lines.emplace_back("end");
  } catch (const qvanalyze::AnalyzerError& error) {
    lines.push_back(std::string(error.what()) + " (exit status " + std::to_string(error.ExitStatus()) + ")");
  }
  return lines;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A regular file in memory holding the capture, which the analyzer opens
// by path as any other file; -1 when none can be made.
int MemoryFileOf(std::span<const std::uint8_t> capture) {
  const int file = memfd_create("capture", MFD_CLOEXEC);
  if (file < 0) return -1;
  std::size_t written = 0;
  while (written < capture.size()) {
    const ssize_t count = write(file, capture.data() + written, capture.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  return file;
}

std::vector<std::string> ReadFromRegularFile(std::span<const std::uint8_t> capture) {
  const int file = MemoryFileOf(capture);
  if (file < 0) return {"no memory file"};
  std::vector<std::string> lines = ReadAllFrames(DescriptorPath(file));
  close(file);
  return lines;
}

// The text with attributes of one analysis of the file at `path` on
// `workers` threads, then how it ended.
std::string AnalyzeOnThreads(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                             const std::string& path, std::size_t workers) {
  qvanalyze::StringOutput out;
  std::string ending = "end";
  qvanalyze::Statistics statistics;
  qvanalyze::Reassembler reassembler({});
  try {
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(path);
    qvanalyze::Pipeline pipeline(plugin, bindings, qvanalyze::StandardWriting(OutputFormat::TextWithAttributes, true));
    pipeline.reassembly = &reassembler;
    qvanalyze::RunParallelAnalysis(source, pipeline, workers, out, statistics);
  } catch (const qvanalyze::AnalyzerError& error) {
    ending = error.what();
  }
  return out.Text() + ending + " after " + std::to_string(statistics.FramesRead()) + " frames read, " +
         std::to_string(statistics.FramesDecoded()) + " decoded";
}

// Through a pipe, written by a thread of its own while the analyzer reads.
std::vector<std::string> ReadFromPipe(std::span<const std::uint8_t> capture) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {"no pipe"};
  std::thread writer([&] {
    std::size_t written = 0;
    while (written < capture.size()) {
      const ssize_t count = write(ends[1], capture.data() + written, capture.size() - written);
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    close(ends[1]);
  });
  std::vector<std::string> lines = ReadAllFrames(DescriptorPath(ends[0]));
  // Whatever the reader left unread, so that the writer ends.
  char rest[4096];
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  writer.join();
  close(ends[0]);
  return lines;
}


// A classic pcap file as libpcap reads it, through the stdio stream the
// analyzer hands it (the file itself, or a stream over the decompressor),
// as the analyzer read every pcap file before it walked their records
// itself: the same lines as ReadAllFrames. Nothing for a capture libpcap
// does not open, or that the analyzer does not read in place.
std::vector<std::string> ReadWithLibpcap(std::span<const std::uint8_t> capture) {
  constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
  constexpr std::int64_t kPcapSecondsRange = std::int64_t{1} << 32;
  std::vector<std::string> lines;
  try {
    const std::unique_ptr<qvanalyze::CaptureInput> input = qvanalyze::CaptureInput::OpenMemory(capture, "CAPTURE");
    const std::span<const std::uint8_t> start = input->Peek(kHeadBytes);
    const qvanalyze::CaptureFileHead head = qvanalyze::ReadCaptureFileHead(start, start.size() < kHeadBytes);
    if (!head.classicPcapBigEndian) return {};
    std::FILE* stream = input->TakeStream();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, error);
    if (handle == nullptr) {
      input->CloseRefusedStream(stream);
      return {};
    }
    qvanalyze::CapturedFrame frame;
    frame.fractionDigits = head.fractionDigits;
    frame.dataLinkType = pcap_datalink(handle);
    const std::int64_t divisor = head.fractionDigits == 9 ? 1 : 1000;
    for (;;) {
      pcap_pkthdr* header = nullptr;
      const u_char* data = nullptr;
      const int status = qvanalyze::IsSupportedLinkType(frame.dataLinkType) ? pcap_next_ex(handle, &header, &data) : 0;
      if (status != 1) {
        if (status == PCAP_ERROR_BREAK) lines.emplace_back("end");
        if (status == PCAP_ERROR) {
          lines.push_back((input->StreamError() ? *input->StreamError()
                                                : "CAPTURE: capture cut short: " + std::string(pcap_geterr(handle))) +
                          " (exit status 1)");
        }
        break;
      }
      const auto seconds = static_cast<std::int64_t>(header->ts.tv_sec);
      frame.seconds = seconds < 0 ? seconds + kPcapSecondsRange : seconds;
      frame.fraction = static_cast<std::int64_t>(header->ts.tv_usec) / divisor;
      frame.wireLength = header->len;
      frame.bytes = std::span<const std::uint8_t>(data, header->caplen);
      lines.push_back(FrameLine(frame));
    }
    pcap_close(handle);
    if (lines.empty()) return {};  // a link type the analyzer refuses
  } catch (const qvanalyze::AnalyzerError& error) {
    return {};
  }
  return lines;
}

// The first line where two readings differ, named; empty when none does.
std::string FirstDifference(const char* mineName, const std::vector<std::string>& mine, const char* theirName,
                            const std::vector<std::string>& theirs) {
  for (std::size_t index = 0; index < std::max(mine.size(), theirs.size()); ++index) {
    const std::string& left = index < mine.size() ? mine[index] : "nothing";
    const std::string& right = index < theirs.size() ? theirs[index] : "nothing";
    if (left != right) {
      return "line " + std::to_string(index + 1) + " " + mineName + ": " + left + "; " + theirName + ": " + right;
    }
  }
  return {};
}
}  // namespace

std::string CompareReadingsWithLibpcap(std::span<const std::uint8_t> capture) {
  const std::vector<std::string> fromFile = ReadFromRegularFile(capture);
  std::string difference = FirstDifference("from a file", fromFile, "through a pipe", ReadFromPipe(capture));
  if (difference.empty()) difference = FirstDifference("from a file", fromFile, "from memory", ReadFromMemory(capture));
  const std::vector<std::string> libpcap = ReadWithLibpcap(capture);
  if (difference.empty() && !libpcap.empty()) difference = FirstDifference("from a file", fromFile, "by libpcap", libpcap);
  return difference;
}

std::string CompareThreadCounts(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                std::span<const std::uint8_t> capture) {
  const int file = MemoryFileOf(capture);
  if (file < 0) return "no memory file";
  const std::string path = DescriptorPath(file);
  const std::string single = AnalyzeOnThreads(plugin, bindings, path, 1);
  const std::string parallel = AnalyzeOnThreads(plugin, bindings, path, 3);
  close(file);
  if (single == parallel) return {};
  const auto split = std::mismatch(single.begin(), single.end(), parallel.begin(), parallel.end());
  return "three workers wrote otherwise than one thread from byte " + std::to_string(split.first - single.begin());
}

std::string AnalyzeAndCheckInvariants(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                      std::span<const std::uint8_t> capture) {
  qvanalyze::InMemoryResult text;
  qvanalyze::InMemoryResult json;
  std::string problem = AnalyzeInForm(plugin, bindings, capture, OutputFormat::TextWithAttributes, text);
  if (problem.empty()) problem = AnalyzeInForm(plugin, bindings, capture, OutputFormat::JsonLines, json);
  if (!problem.empty()) return problem;
  if (text.framesRead != json.framesRead || text.framesDecoded != json.framesDecoded || text.error != json.error) {
    return "the output forms saw different runs";
  }
  return {};
}

}  // namespace e2e
