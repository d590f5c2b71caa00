#include "analyzer/core/CaptureSource.h"

#include <pcap/pcap.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "analyzer/core/AnalyzerError.h"
#include "analyzer/core/CaptureFileHead.h"
#include "analyzer/core/FrameParser.h"

namespace qvanalyze {

namespace {

// Enough for any link layer and a full-size datagram of every link type.
constexpr int kLiveSnapshotLength = 262144;
// How long a live read may hold frames back before it returns them.
constexpr int kLiveReadTimeoutMilliseconds = 100;
constexpr std::size_t kFileBufferBytes = 1 << 20;

// The number, and libpcap's name for it where it has one.
std::string LinkTypeName(int dataLinkType) {
  const char* name = pcap_datalink_val_to_name(dataLinkType);
  return std::to_string(dataLinkType) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

void RequireSupportedLinkType(pcap* handle, const std::string& name) {
  const int dataLinkType = pcap_datalink(handle);
  if (IsSupportedLinkType(dataLinkType)) return;
  pcap_close(handle);
  throw AnalyzerError(name + ": unsupported link type " + LinkTypeName(dataLinkType));
}

// Enough of a file's start for its header and its first interface's.
constexpr std::size_t kHeadBytes = 4096;
constexpr int kNanosecondDigits = 9;
constexpr int kMicrosecondDigits = 6;

// The start of a seekable stream, which is left where it was; nothing for
// a stream that cannot go back.
CaptureFileHead PeekHead(std::FILE* stream) {
  const long start = std::ftell(stream);
  if (start < 0) return {};
  std::uint8_t bytes[kHeadBytes];
  const std::size_t count = std::fread(bytes, 1, sizeof bytes, stream);
  const bool wholeFile = count < sizeof bytes && std::feof(stream) != 0;
  std::clearerr(stream);
  if (std::fseek(stream, start, SEEK_SET) != 0) return {};
  return ReadCaptureFileHead(std::span<const std::uint8_t>(bytes, count), wholeFile);
}

struct OpenedStream {
  pcap* handle = nullptr;
  CaptureFileHead head;
};

// libpcap takes the stream over when it accepts it; on refusal it stays ours.
// A pcapng file of section headers alone is an empty capture, of Ethernet.
OpenedStream OpenStream(std::FILE* stream, const std::string& name) {
  OpenedStream opened;
  opened.head = PeekHead(stream);
  char error[PCAP_ERRBUF_SIZE] = {};
  opened.handle = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, error);
  if (opened.handle == nullptr) {
    std::fclose(stream);
    if (opened.head.onlySectionHeaders) {
      opened.handle = pcap_open_dead(DLT_EN10MB, kLiveSnapshotLength);
      if (opened.handle != nullptr) return opened;
    }
    throw AnalyzerError(name + ": not a readable capture file (" + error + ")");
  }
  RequireSupportedLinkType(opened.handle, name);
  return opened;
}

}  // namespace

CaptureSource::CaptureSource(pcap* handle, std::string name, bool live, std::uint64_t totalBytes, int fractionDigits,
                             bool empty)
    : handle_(handle),
      name_(std::move(name)),
      live_(live),
      totalBytes_(totalBytes),
      fractionDigits_(fractionDigits),
      empty_(empty) {
  // Live traffic comes in microseconds, files in nanoseconds.
  if (!live_) {
    for (int digit = fractionDigits_; digit < kNanosecondDigits; ++digit) fractionDivisor_ *= 10;
  }
}

CaptureSource::CaptureSource(CaptureSource&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      name_(std::move(other.name_)),
      live_(other.live_),
      totalBytes_(other.totalBytes_),
      fractionDigits_(other.fractionDigits_),
      fractionDivisor_(other.fractionDivisor_),
      empty_(other.empty_),
      filter_(std::move(other.filter_)) {}

CaptureSource::~CaptureSource() {
  if (filter_) pcap_freecode(filter_.get());
  if (handle_ != nullptr) pcap_close(handle_);
}

CaptureSource CaptureSource::OpenFile(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) throw AnalyzerError(path + ": " + std::strerror(errno));
  // Large sequential reads: the capture is streamed once from start to end.
  std::setvbuf(stream, nullptr, _IOFBF, kFileBufferBytes);
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
    const int cause = S_ISDIR(status.st_mode) ? EISDIR : errno;
    std::fclose(stream);
    throw AnalyzerError(path + ": " + (cause != 0 ? std::strerror(cause) : "not a regular file"));
  }
  const OpenedStream opened = OpenStream(stream, path);
  return CaptureSource(opened.handle, path, false, static_cast<std::uint64_t>(status.st_size),
                       opened.head.fractionDigits, opened.head.onlySectionHeaders);
}

CaptureSource CaptureSource::OpenMemory(std::span<const std::uint8_t> capture, const std::string& name) {
  // fmemopen refuses an empty buffer; a one-byte stand-in reads as empty.
  static const std::uint8_t kNothing = 0;
  void* data = const_cast<std::uint8_t*>(capture.empty() ? &kNothing : capture.data());
  std::FILE* stream = fmemopen(data, capture.size(), "rb");
  if (stream == nullptr) throw AnalyzerError(name + ": " + std::strerror(errno));
  const OpenedStream opened = OpenStream(stream, name);
  return CaptureSource(opened.handle, name, false, 0, opened.head.fractionDigits, opened.head.onlySectionHeaders);
}

CaptureSource CaptureSource::OpenLive(const std::string& interfaceName) {
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap* handle = pcap_create(interfaceName.c_str(), error);
  if (handle == nullptr) throw AnalyzerError("interface " + interfaceName + ": " + error);
  pcap_set_snaplen(handle, kLiveSnapshotLength);
  pcap_set_promisc(handle, 0);
  pcap_set_timeout(handle, kLiveReadTimeoutMilliseconds);
  pcap_set_immediate_mode(handle, 1);
  pcap_set_tstamp_precision(handle, PCAP_TSTAMP_PRECISION_MICRO);
  const int status = pcap_activate(handle);
  if (status < 0) {
    std::string cause = pcap_statustostr(status);
    const std::string detail = pcap_geterr(handle);
    if (!detail.empty() && detail != cause) cause += " (" + detail + ")";
    pcap_close(handle);
    throw AnalyzerError("interface " + interfaceName + ": cannot capture: " + cause);
  }
  RequireSupportedLinkType(handle, "interface " + interfaceName);
  return CaptureSource(handle, interfaceName, true, 0, kMicrosecondDigits);
}

int CaptureSource::DataLinkType() const noexcept { return pcap_datalink(handle_); }

std::string CaptureSource::DataLinkDescription() const {
  const int dataLinkType = DataLinkType();
  const char* name = pcap_datalink_val_to_name(dataLinkType);
  const char* description = pcap_datalink_val_to_description(dataLinkType);
  std::string text = name != nullptr ? name : std::to_string(dataLinkType);
  if (description != nullptr) text += std::string(" (") + description + ")";
  return text;
}

void CaptureSource::SetFilter(const std::string& expression) {
  auto program = std::make_unique<bpf_program>();
  if (pcap_compile(handle_, program.get(), expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    throw AnalyzerError("filter '" + expression + "': " + pcap_geterr(handle_));
  }
  if (live_ && pcap_setfilter(handle_, program.get()) != 0) {
    const std::string cause = pcap_geterr(handle_);
    pcap_freecode(program.get());
    throw AnalyzerError("filter '" + expression + "': " + cause);
  }
  if (filter_) pcap_freecode(filter_.get());
  filter_ = std::move(program);
}

CaptureSource::Result CaptureSource::Next(CapturedFrame& frame) {
  if (empty_) return Result::End;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  const int status = pcap_next_ex(handle_, &header, &data);
  if (status == 0) return Result::Timeout;
  if (status == PCAP_ERROR_BREAK) return Result::End;
  if (status != 1) {
    const std::string cause = pcap_geterr(handle_);
    throw AnalyzerError(name_ + ": " + (live_ ? "capture failed: " : "capture cut short: ") + cause,
                        kExitIncompleteInput);
  }
  // A pcap record's seconds are unsigned 32 bits, which libpcap hands over
  // as signed: from 0x80000000 (2038-01-19T03:14:08Z) they come negative.
  constexpr std::int64_t kPcapSecondsRange = std::int64_t{1} << 32;
  const auto seconds = static_cast<std::int64_t>(header->ts.tv_sec);
  frame.seconds = seconds < 0 && !live_ ? seconds + kPcapSecondsRange : seconds;
  frame.fraction = static_cast<std::int64_t>(header->ts.tv_usec) / fractionDivisor_;
  frame.fractionDigits = fractionDigits_;
  frame.wireLength = header->len;
  frame.bytes = std::span<const std::uint8_t>(data, header->caplen);
  frame.matchesFilter = live_ || !filter_ || pcap_offline_filter(filter_.get(), header, data) != 0;
  return Result::Frame;
}

void CaptureSource::Interrupt() noexcept { pcap_breakloop(handle_); }

std::optional<ReadPosition> CaptureSource::Position() const {
  if (live_ || empty_ || totalBytes_ == 0) return std::nullopt;
  const long offset = std::ftell(pcap_file(handle_));
  if (offset < 0) return std::nullopt;
  return ReadPosition{static_cast<std::uint64_t>(offset), totalBytes_};
}

}  // namespace qvanalyze
