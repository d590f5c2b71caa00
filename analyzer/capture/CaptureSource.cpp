#include "analyzer/capture/CaptureSource.h"

#include <pcap/pcap.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/capture/PcapRecordReader.h"
#include "analyzer/capture/PcapngReader.h"

namespace qvanalyze {

namespace {

// How long a live read may hold frames back before it returns them.
constexpr int kLiveReadTimeoutMilliseconds = 100;
// After a live capture is interrupted: how long the kernel's last block is
// awaited (its read timeout, and some), and how often it is looked for.
constexpr std::chrono::milliseconds kDrainTime{kLiveReadTimeoutMilliseconds + 50};
constexpr std::chrono::milliseconds kDrainPoll{5};
constexpr int kNanosecondDigits = 9;
// Enough of a file's start for its header, and for a pcapng file's the
// interfaces described before its first packet.
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;

// The number, and libpcap's name for it where it has one.
std::string LinkTypeName(int dataLinkType) {
  const char* name = pcap_datalink_val_to_name(dataLinkType);
  return std::to_string(dataLinkType) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

void RequireSupportedLinkType(pcap* handle, const std::string& name, int exitStatus) {
  const int dataLinkType = pcap_datalink(handle);
  if (IsSupportedLinkType(dataLinkType)) return;
  pcap_close(handle);
  throw AnalyzerError(name + ": unsupported link type " + LinkTypeName(dataLinkType), exitStatus);
}

bool PassesFilter(const bpf_program* filter, const CapturedFrame& frame) noexcept {
  if (filter == nullptr) return true;
  pcap_pkthdr header{};
  header.caplen = static_cast<bpf_u_int32>(frame.bytes.size());
  header.len = frame.wireLength;
  return pcap_offline_filter(filter, &header, frame.bytes.data()) != 0;
}

// Every path of a set but standard input must name something that can be
// opened, checked before the first frame is read.
void RequireReadable(const std::string& path) {
  if (path == "-") return;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) throw AnalyzerError(path + ": " + std::strerror(errno));
  if (S_ISDIR(status.st_mode)) throw AnalyzerError(path + ": " + std::strerror(EISDIR));
}

}  // namespace

void CaptureSource::FreeFilter::operator()(bpf_program* program) const noexcept {
  pcap_freecode(program);
  delete program;
}

CaptureSource::CaptureSource(std::string name, bool live) : name_(std::move(name)), live_(live) {}

CaptureSource::CaptureSource(CaptureSource&& other) noexcept
    : laterPaths_(std::move(other.laterPaths_)),
      nextPath_(other.nextPath_),
      input_(std::move(other.input_)),
      handle_(std::exchange(other.handle_, nullptr)),
      records_(std::move(other.records_)),
      pcapng_(std::move(other.pcapng_)),
      dataLinkType_(other.dataLinkType_),
      fractionDigits_(other.fractionDigits_),
      fractionDivisor_(other.fractionDivisor_),
      emptyFile_(other.emptyFile_),
      name_(std::move(other.name_)),
      live_(other.live_),
      interrupted_(other.interrupted_.load()),
      drainUntil_(other.drainUntil_),
      stop_(other.stop_),
      filterExpression_(std::move(other.filterExpression_)),
      filters_(std::move(other.filters_)) {}

CaptureSource::~CaptureSource() { CloseCurrent(); }

void CaptureSource::CloseCurrent() noexcept {
  // libpcap closes the stream it was given before the input behind it goes.
  if (handle_ != nullptr) pcap_close(std::exchange(handle_, nullptr));
  records_.reset();
  pcapng_.reset();
  input_.reset();
}

// A file after the first that cannot be read ends the run after the frames
// before it, hence the other exit status.
void CaptureSource::OpenInput(std::unique_ptr<CaptureInput> input, bool later) {
  const int exitStatus = later ? kExitIncompleteInput : kExitUsageOrInput;
  CloseCurrent();
  name_ = input->Name();
  input_ = std::move(input);
  // As much as the head needs: a pipe's first frames are not held back
  // until more come.
  const std::span<const std::uint8_t> start = input_->Peek(
      kHeadBytes, [](std::span<const std::uint8_t> bytes) { return ReadCaptureFileHead(bytes, false).complete; });
  const CaptureFileHead head = ReadCaptureFileHead(start, input_->PeekedToTheEnd());
  fractionDigits_ = head.fractionDigits;
  fractionDivisor_ = 1;
  for (int digit = fractionDigits_; digit < kNanosecondDigits; ++digit) fractionDivisor_ *= 10;
  emptyFile_ = false;
  // pcapng is read by the analyzer's block reader, each packet in its own
  // interface's link type and resolution, whichever come later in the
  // file: libpcap refuses an interface of another link type than the
  // first, and converts every time to one precision. A file of one link
  // type is refused for that link type, as libpcap refuses it.
  if (head.pcapngFirstLinkType) {
    if (!head.pcapngSeveralLinkTypes && !IsSupportedLinkType(*head.pcapngFirstLinkType)) {
      throw AnalyzerError(name_ + ": unsupported link type " + LinkTypeName(*head.pcapngFirstLinkType), exitStatus);
    }
    pcapng_ = std::make_unique<PcapngReader>(input_->Windows(), name_);
    dataLinkType_ = *head.pcapngFirstLinkType;
    return;
  }
  if (head.classicPcapBigEndian && OpenInPlace(*head.classicPcapBigEndian, start)) return;
  char error[PCAP_ERRBUF_SIZE] = {};
  // libpcap takes the stream over when it accepts it, and leaves it open
  // when it refuses it.
  std::FILE* stream = input_->TakeStream();
  pcap* handle = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, error);
  if (handle == nullptr) input_->CloseRefusedStream(stream);
  if (handle == nullptr && head.onlySectionHeaders && !input_->StreamError()) {
    // An empty capture, of Ethernet for the filter's sake.
    handle = pcap_open_dead(DLT_EN10MB, static_cast<int>(kPcapLargestFrameBytes));
    emptyFile_ = handle != nullptr;
  }
  if (handle == nullptr) {
    if (input_->StreamError()) throw AnalyzerError(*input_->StreamError(), kExitIncompleteInput);
    throw AnalyzerError(name_ + ": not a readable capture file (" + error + ")", exitStatus);
  }
  RequireSupportedLinkType(handle, name_, exitStatus);
  handle_ = handle;
  dataLinkType_ = pcap_datalink(handle_);
}

// A classic pcap file is walked in its windows, whatever it comes from.
// libpcap reads its header, from a copy, as it reads every
// other file's; whatever it refuses, or a link type not read, takes the
// common way, to be refused there in the same words.
bool CaptureSource::OpenInPlace(bool bigEndian, std::span<const std::uint8_t> start) {
  if (start.size() < PcapRecordReader::kFileHeaderBytes) return false;
  std::uint8_t fileHeader[PcapRecordReader::kFileHeaderBytes];
  std::copy_n(start.begin(), sizeof fileHeader, fileHeader);
  std::FILE* stream = fmemopen(fileHeader, sizeof fileHeader, "rb");
  if (stream == nullptr) return false;
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap* handle = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, error);
  if (handle == nullptr) {
    std::fclose(stream);
    return false;
  }
  const int dataLinkType = pcap_datalink(handle);
  const int snapshotLength = pcap_snapshot(handle);
  pcap_close(handle);
  if (!IsSupportedLinkType(dataLinkType) || snapshotLength <= 0) return false;
  records_ = std::make_unique<PcapRecordReader>(input_->Windows(), bigEndian,
                                                static_cast<std::uint32_t>(snapshotLength), name_);
  dataLinkType_ = dataLinkType;
  return true;
}

bool CaptureSource::OpenNextFile() {
  if (nextPath_ == laterPaths_.size()) return false;
  const std::string& path = laterPaths_[nextPath_++];
  try {
    OpenInput(CaptureInput::OpenPath(path, stop_), true);
  } catch (const AnalyzerError& error) {
    throw AnalyzerError(error.what(), kExitIncompleteInput);
  }
  return true;
}

CaptureSource CaptureSource::OpenFiles(std::vector<std::string> paths, const std::atomic<bool>* stop) {
  for (const std::string& path : paths) RequireReadable(path);
  CaptureSource source(paths.empty() ? std::string() : paths.front(), false);
  if (paths.empty()) return source;
  source.stop_ = stop;
  source.OpenInput(CaptureInput::OpenPath(paths.front(), stop), false);
  source.laterPaths_.assign(paths.begin() + 1, paths.end());
  return source;
}

CaptureSource CaptureSource::OpenMemory(std::span<const std::uint8_t> capture, const std::string& name) {
  CaptureSource source(name, false);
  source.OpenInput(CaptureInput::OpenMemory(capture, name), false);
  return source;
}

CaptureSource CaptureSource::OpenLive(const std::string& interfaceName, int bufferBytes) {
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap* handle = pcap_create(interfaceName.c_str(), error);
  if (handle == nullptr) throw AnalyzerError("interface " + interfaceName + ": " + error);
  pcap_set_snaplen(handle, static_cast<int>(kPcapLargestFrameBytes));
  pcap_set_promisc(handle, 0);
  pcap_set_timeout(handle, kLiveReadTimeoutMilliseconds);
  pcap_set_buffer_size(handle, bufferBytes);
  // Frames handed over in blocks, within the read timeout: in immediate
  // mode libpcap gives every frame a slot the size of the interface's
  // largest, so that the kernel's buffer holds a few dozen frames on lo
  // (64 KiB) and a moment without reading loses frames.
  pcap_set_immediate_mode(handle, 0);
  pcap_set_tstamp_precision(handle, PCAP_TSTAMP_PRECISION_MICRO);
  const int status = pcap_activate(handle);
  if (status < 0) {
    std::string cause = pcap_statustostr(status);
    const std::string detail = pcap_geterr(handle);
    if (!detail.empty() && detail != cause) cause += " (" + detail + ")";
    pcap_close(handle);
    throw AnalyzerError("interface " + interfaceName + ": cannot capture: " + cause);
  }
  RequireSupportedLinkType(handle, "interface " + interfaceName, kExitUsageOrInput);
  CaptureSource source(interfaceName, true);
  source.handle_ = handle;
  source.dataLinkType_ = pcap_datalink(handle);
  return source;
}

int CaptureSource::DataLinkType() const noexcept { return dataLinkType_; }

std::optional<CaptureSource::Drops> CaptureSource::LiveDrops() const {
  pcap_stat counts{};
  if (!live_ || handle_ == nullptr || pcap_stats(handle_, &counts) != 0) return std::nullopt;
  return Drops{counts.ps_drop, counts.ps_ifdrop};
}

std::string CaptureSource::DataLinkDescription() const {
  const char* name = pcap_datalink_val_to_name(dataLinkType_);
  const char* description = pcap_datalink_val_to_description(dataLinkType_);
  std::string text = name != nullptr ? name : std::to_string(dataLinkType_);
  if (description != nullptr) text += std::string(" (") + description + ")";
  return text;
}

// A file's filter is compiled once for each link type its frames come in.
const bpf_program* CaptureSource::FilterFor(int dataLinkType) {
  if (!filterExpression_) return nullptr;
  for (const CompiledFilter& filter : filters_) {
    if (filter.dataLinkType == dataLinkType) return filter.program.get();
  }
  pcap* compiler = live_ ? handle_ : pcap_open_dead(dataLinkType, static_cast<int>(kPcapLargestFrameBytes));
  if (compiler == nullptr) throw AnalyzerError("filter '" + *filterExpression_ + "': out of memory");
  std::unique_ptr<bpf_program, FreeFilter> program(new bpf_program{});
  const int status = pcap_compile(compiler, program.get(), filterExpression_->c_str(), 1, PCAP_NETMASK_UNKNOWN);
  const std::string cause = status != 0 ? pcap_geterr(compiler) : "";
  if (!live_) pcap_close(compiler);
  if (status != 0) {
    throw AnalyzerError("filter '" + *filterExpression_ + "': " + cause);
  }
  filters_.push_back({dataLinkType, std::move(program)});
  return filters_.back().program.get();
}

void CaptureSource::SetFilter(const std::string& expression) {
  filterExpression_ = expression;
  filters_.clear();
  const bpf_program* program = FilterFor(dataLinkType_);
  if (live_ && pcap_setfilter(handle_, const_cast<bpf_program*>(program)) != 0) {
    throw AnalyzerError("filter '" + expression + "': " + pcap_geterr(handle_));
  }
}

CaptureSource::Result CaptureSource::Next(CapturedFrame& frame) {
  for (;;) {
    if (records_) {
      if (!NextOfRecords(frame)) {
        if (interrupted_.load(std::memory_order_relaxed) || !OpenNextFile()) return Result::End;
        continue;
      }
      return Result::Frame;
    }
    if (pcapng_) {
      if (!NextOfPcapng(frame)) {
        if (!OpenNextFile()) return Result::End;
        continue;
      }
      return Result::Frame;
    }
    if (handle_ == nullptr) return Result::End;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int status = emptyFile_ ? PCAP_ERROR_BREAK : pcap_next_ex(handle_, &header, &data);
    if (status == 0) {
      if (!drainUntil_) return Result::Timeout;
      if (std::chrono::steady_clock::now() > *drainUntil_) return Result::End;
      std::this_thread::sleep_for(kDrainPoll);
      continue;
    }
    if (status == PCAP_ERROR_BREAK) {
      // An interrupted live capture takes, without waiting, what the kernel
      // hands over within one more read timeout: the block it was filling
      // comes only when that ends.
      if (live_ && !drainUntil_) {
        drainUntil_ = std::chrono::steady_clock::now() + kDrainTime;
        char error[PCAP_ERRBUF_SIZE] = {};
        if (pcap_setnonblock(handle_, 1, error) != 0) return Result::End;
        continue;
      }
      // The end of a file, or of the frames that came before the stop.
      if (live_ || interrupted_.load(std::memory_order_relaxed) || !OpenNextFile()) return Result::End;
      continue;
    }
    // Traffic that goes on ends the drain at its time.
    if (drainUntil_ && std::chrono::steady_clock::now() > *drainUntil_) return Result::End;
    if (status != 1) {
      if (input_ && input_->StreamError()) throw AnalyzerError(*input_->StreamError(), kExitIncompleteInput);
      const std::string cause = pcap_geterr(handle_);
      throw AnalyzerError(name_ + ": " + (live_ ? "capture failed: " : "capture cut short: ") + cause,
                          kExitIncompleteInput);
    }
    // A pcap record's seconds are unsigned 32 bits, which libpcap hands
    // over as signed: from 0x80000000 (2038-01-19T03:14:08Z) they come
    // negative.
    constexpr std::int64_t kPcapSecondsRange = std::int64_t{1} << 32;
    const auto seconds = static_cast<std::int64_t>(header->ts.tv_sec);
    frame.seconds = seconds < 0 && !live_ ? seconds + kPcapSecondsRange : seconds;
    frame.fraction = static_cast<std::int64_t>(header->ts.tv_usec) / fractionDivisor_;
    frame.fractionDigits = fractionDigits_;
    frame.dataLinkType = dataLinkType_;
    frame.wireLength = header->len;
    frame.bytes = std::span<const std::uint8_t>(data, header->caplen);
    frame.block = nullptr;
    frame.matchesFilter = live_ || PassesFilter(FilterFor(dataLinkType_), frame);
    return Result::Frame;
  }
}

bool CaptureSource::NextOfRecords(CapturedFrame& frame) {
  PcapRecord record;
  if (!records_->Next(record)) return false;
  frame.seconds = record.seconds;
  frame.fraction = record.fraction;
  frame.fractionDigits = fractionDigits_;
  frame.dataLinkType = dataLinkType_;
  frame.wireLength = record.wireLength;
  frame.bytes = record.bytes;
  frame.block = record.block;
  frame.matchesFilter = !filterExpression_ || PassesFilter(FilterFor(dataLinkType_), frame);
  return true;
}

bool CaptureSource::NextOfPcapng(CapturedFrame& frame) {
  PcapngPacket packet;
  if (!pcapng_->Next(packet)) return false;
  frame.seconds = packet.seconds;
  frame.fraction = packet.fraction;
  frame.fractionDigits = packet.fractionDigits;
  frame.dataLinkType = packet.dataLinkType;
  frame.wireLength = packet.wireLength;
  frame.bytes = packet.bytes;
  frame.block = packet.block;
  frame.matchesFilter = PassesFilter(FilterFor(packet.dataLinkType), frame);
  return true;
}

void CaptureSource::Interrupt() noexcept {
  interrupted_.store(true, std::memory_order_relaxed);
  if (live_ && handle_ != nullptr) pcap_breakloop(handle_);
}

std::optional<ReadPosition> CaptureSource::Position() const {
  if (live_ || !input_) return std::nullopt;
  std::optional<ReadPosition> position = input_->Position();
  // A file stored as it is is read by offset, not through its stream.
  if (position && input_->CompressionName() == nullptr) {
    if (records_) position->bytesRead = records_->Offset();
    if (pcapng_) position->bytesRead = pcapng_->Offset();
  }
  return position;
}

}  // namespace qvanalyze
