#include "tests/e2e/support/CaptureInvariants.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "analyzer/pipeline/Analysis.h"
#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/capture/CaptureInput.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/fields/FieldsWriter.h"
#include "analyzer/filter/DisplayFilter.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/pipeline/ParallelAnalysis.h"
#include "analyzer/parse/Reassembly.h"
#include "analyzer/sessions/SessionsObserver.h"

namespace e2e {
namespace {

using qvanalyze::OutputFormat;

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// The forms a frame is reported in: text (with or without attributes),
// JSON Lines, or a line of fields.
enum class ReportForm { Text, Json, Fields };

ReportForm FormOf(OutputFormat format) {
  return format == OutputFormat::JsonLines ? ReportForm::Json : ReportForm::Text;
}

// Takes the place of the null output: keeps nothing, but looks at every line
// the writer hands over and counts the frames reported.
class CheckingOutput final : public qvanalyze::OutputStream {
 public:
  explicit CheckingOutput(ReportForm form) : form_(form) {}

  void Write(std::string_view text) override {
    if (problem_.empty()) problem_ = Check(text);
  }
  void EndOfFrame() override { ++framesReported_; }

  const std::string& Problem() const { return problem_; }
  std::uint64_t FramesReported() const { return framesReported_; }
  // For the next capture.
  void Reset() {
    expectingHeader_ = true;
    problem_.clear();
    framesReported_ = 0;
  }

 private:
  // A text report is whole lines of printable ASCII and tabs, laid out as
  // frames; a JSON one is one line of ASCII holding one object; fields are
  // one line of printable ASCII and tabs.
  std::string Check(std::string_view text) {
    static constexpr std::string_view kFormNames[] = {"a text report", "a JSON report", "a fields report"};
    const std::string_view form = kFormNames[static_cast<std::size_t>(form_)];
    if (text.empty() || text.back() != '\n') return std::string(form) + " does not end its line";
    const std::string_view body = text.substr(0, text.size() - 1);
    for (const char character : body) {
      const auto byte = static_cast<unsigned char>(character);
      if (IsPrintableAscii(byte) || (form_ != ReportForm::Json && byte == '\t') ||
          (form_ == ReportForm::Text && byte == '\n')) {
        continue;
      }
      return std::string(form) + " holds the byte " + std::to_string(byte);
    }
    if (form_ == ReportForm::Json) {
      // Read through without building it: one value, an object.
      rapidjson::Reader reader;
      rapidjson::BaseReaderHandler<> ignored;
      rapidjson::MemoryStream stream(body.data(), body.size());
      if (body.empty() || body.front() != '{' || reader.Parse(stream, ignored).IsError()) {
        return "a JSON report is not one object";
      }
      return {};
    }
    if (form_ == ReportForm::Fields) return {};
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

  ReportForm form_;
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
  CheckingOutput out(FormOf(format));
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
    const std::span<const std::uint8_t> start = input->Peek(kHeadBytes, [](std::span<const std::uint8_t>) { return false; });
    const qvanalyze::CaptureFileHead head = qvanalyze::ReadCaptureFileHead(start, input->PeekedToTheEnd());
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

namespace {

// A frame takes at least its record's header: 16 bytes in a classic pcap
// file, as many in a pcapng Simple Packet Block, more in any other block.
constexpr std::uint64_t kSmallestFrameRecord = 16;

// The bytes a capture holds once decompressed, as far as they can be read.
std::uint64_t CaptureBytes(std::span<const std::uint8_t> capture) {
  std::uint64_t bytes = 0;
  try {
    const std::unique_ptr<qvanalyze::CaptureInput> input = qvanalyze::CaptureInput::OpenMemory(capture, "CAPTURE");
    if (input->CompressionName() == nullptr) return capture.size();
    std::vector<std::uint8_t> block(std::size_t{64} << 10);
    for (std::size_t count; (count = input->Read(block)) > 0;) bytes += count;
  } catch (const qvanalyze::AnalyzerError&) {
  }
  return bytes;
}

// Tests of every kind the filter has, on the values the decoder took from
// the wire (text, addresses, IMSI, BSID, times, lists), each mostly false
// so that all are run; frame 3 alone is hidden.
constexpr char kEveryTestFilter[] =
    "nai matches \"^mn[0-9]+@\" || challenge contains \"\\x00\" || imsi == 001019876543210 || "
    "home in {192.0.2.0/24 10.0.0.0/8} || src in {2001:db8::/32} || bsid == 0FA100212B52 || "
    "time < \"2000-01-01T00:00:00Z\" || code == 1 || ext == 131 || proto == mip || frame != 3";

// The short name of every field, in the order --fields-list prints them.
qvanalyze::FieldsFormat EveryField(const qvanalyze::FieldCatalogue& catalogue) {
  qvanalyze::FieldsFormat format;
  for (const qvanalyze::Field& field : catalogue.Fields()) {
    if (field.name.starts_with("ATTR_")) break;
    format.fields.push_back(field);
  }
  return format;
}

// The stream the text writer, made once, writes into: the output of the
// step whose frame it is writing.
class StepOutput final : public qvanalyze::OutputStream {
 public:
  void Into(qvanalyze::OutputStream& step) noexcept { step_ = &step; }
  void Write(std::string_view text) override { step_->Write(text); }
  std::string* AppendTarget() noexcept override { return step_->AppendTarget(); }

 private:
  qvanalyze::OutputStream* step_ = nullptr;
};

// Printable lines of ASCII: the session table and its summary.
std::string CheckTable(std::string_view table) {
  for (const char character : table) {
    const auto byte = static_cast<unsigned char>(character);
    if (!IsPrintableAscii(byte) && byte != '\n') return "the session table holds the byte " + std::to_string(byte);
  }
  return {};
}

// The sessions' table and summary as --sessions prints them.
std::string TableOf(qvsessions::SessionsObserver& sessions) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* table = open_memstream(&text, &length);
  if (table == nullptr) return {};
  sessions.WriteTable(table);
  std::fclose(table);
  std::string copy(text, length);
  std::free(text);
  return copy;
}

// The writer of each step: every form of each frame shown, by the writers
// made once.
class EveryFormWriter final : public qvanalyze::FrameWriter {
 public:
  EveryFormWriter(qvanalyze::OutputStream& step, StepOutput& into,
                  const std::vector<std::unique_ptr<qvanalyze::FrameWriter>>& writers)
      : step_(step), into_(into), writers_(writers) {}

  void Write(const qvanalyze::DecodedFrame& frame) override {
    into_.Into(step_);
    for (const std::unique_ptr<qvanalyze::FrameWriter>& writer : writers_) writer->Write(frame);
  }

 private:
  qvanalyze::OutputStream& step_;
  StepOutput& into_;
  const std::vector<std::unique_ptr<qvanalyze::FrameWriter>>& writers_;
};

// What --sessions prints; no file is written.
qvsessions::SessionOptions TableOnly() {
  qvsessions::SessionOptions options;
  options.table = true;
  return options;
}

}  // namespace

struct InMemoryAnalysis::Stages {
  Stages(const qvanalyze::PluginLibrary& plugin_, const qvanalyze::PortBindings& bindings_, InMemoryStages which_)
      : plugin(plugin_), bindings(bindings_), which(which_) {
    const bool every = which == InMemoryStages::WritersAndFilter;
    const OutputFormat text = every ? OutputFormat::TextWithAttributes : OutputFormat::Text;
    writers.push_back(qvanalyze::MakeFrameWriter(text, true, step));
    if (!every) return;
    writers.push_back(qvanalyze::MakeFrameWriter(OutputFormat::JsonLines, true, json));
    writers.push_back(qvanalyze::MakeFieldsWriter(fields, fieldLines));
  }

  const qvanalyze::PluginLibrary& plugin;
  const qvanalyze::PortBindings& bindings;
  const InMemoryStages which;
  const qvanalyze::FieldCatalogue catalogue;
  const qvanalyze::DisplayFilter filter{kEveryTestFilter, catalogue};
  const qvanalyze::FieldsFormat fields = EveryField(catalogue);
  StepOutput step;
  CheckingOutput json{ReportForm::Json};
  CheckingOutput fieldLines{ReportForm::Fields};
  // The text writer into the step's output, then the JSON and fields
  // writers into their own.
  std::vector<std::unique_ptr<qvanalyze::FrameWriter>> writers;
};

InMemoryAnalysis::InMemoryAnalysis(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                   InMemoryStages stages)
    : stages_(std::make_unique<Stages>(plugin, bindings, stages)) {}

InMemoryAnalysis::~InMemoryAnalysis() = default;

std::string InMemoryAnalysis::Check(std::span<const std::uint8_t> capture) {
  Stages& stages = *stages_;
  const bool withSessions = stages.which == InMemoryStages::Sessions;
  stages.json.Reset();
  stages.fieldLines.Reset();
  qvanalyze::FrameWriting writing;
  writing.reads = {.text = true, .attributes = !withSessions};
  writing.makeWriter = [&stages](qvanalyze::OutputStream& step) -> std::unique_ptr<qvanalyze::FrameWriter> {
    return std::make_unique<EveryFormWriter>(step, stages.step, stages.writers);
  };
  std::optional<qvsessions::SessionsObserver> sessions;
  if (withSessions) sessions.emplace(TableOnly());
  qvanalyze::DisplayFilterObserver filter(stages.filter);
  qvanalyze::Reassembler reassembler({});
  // The counts keep no values, which nothing here reads: with the sessions
  // the only reader of attributes, the decoder hands the values to them as
  // it finds them, as in a run of --sessions.
  qvanalyze::Statistics statistics(false);
  CheckingOutput text(ReportForm::Text);
  try {
    qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenMemory(capture, "capture in memory");
    qvanalyze::Pipeline pipeline(stages.plugin, stages.bindings, std::move(writing));
    pipeline.observers.push_back(sessions ? static_cast<qvanalyze::FrameObserver*>(&*sessions) : &filter);
    pipeline.reassembly = &reassembler;
    qvanalyze::RunAnalysis(source, pipeline, text, statistics);
  } catch (const qvanalyze::AnalyzerError&) {
    // A capture that cannot be read to its end ends the run there.
  }
  reassembler.Finish();
  if (sessions) sessions->Finish();
  for (const CheckingOutput* form : {&text, &stages.json, &stages.fieldLines}) {
    if (!form->Problem().empty()) return form->Problem();
  }
  const std::uint64_t decoded = statistics.FramesDecoded();
  if (statistics.FramesRead() > CaptureBytes(capture) / kSmallestFrameRecord) {
    return "more frames read than the capture holds";
  }
  if (decoded > statistics.FramesRead()) return "more frames decoded than read";
  if (text.FramesReported() != decoded) return "a decoded frame was not reported exactly once";
  if (sessions) return CheckTable(TableOf(*sessions));
  if (stages.json.FramesReported() != decoded || stages.fieldLines.FramesReported() != decoded) {
    return "a decoded frame was not reported once in each form";
  }
  return {};
}

}  // namespace e2e
