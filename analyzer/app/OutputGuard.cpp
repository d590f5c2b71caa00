#include "analyzer/app/OutputGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureDecompressors.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/capture/PcapngFormat.h"

namespace qvanalyze {

namespace {

// The options that write a file, one row each, and whether it is a capture.
struct OutputRow {
  std::string_view option;
  std::string Options::*path;
  bool capture = false;
};

constexpr OutputRow kOutputRows[] = {
    {"--sessions-json", &Options::sessionsJsonPath},
    {"--sessions-rows", &Options::sessionsRowsPath},
    {"--transactions-rows", &Options::transactionsRowsPath},
    {"--report", &Options::reportPath},
    {"--summary-json", &Options::summaryJsonPath},
    {"-w", &Options::writePath, true},
};

// The names under which a path is standard input itself.
constexpr std::string_view kStandardInputNames[] = {"/dev/stdin", "/proc/self/fd/0", "/dev/fd/0"};
constexpr std::string_view kStandardInputOperand = "-";
// A capture written to "-" goes to standard output.
constexpr std::string_view kStandardOutputPath = "-";

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool regular;

  bool SameFileAs(const FileIdentity& other) const noexcept {
    return device == other.device && inode == other.inode;
  }
};

FileIdentity IdentityOf(const struct stat& status) noexcept {
  return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

std::optional<FileIdentity> IdentityOfStandardInput() { return IdentityOfDescriptor(STDIN_FILENO); }

// The file a path names, through its links; nullopt for none (yet).
std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  if (std::find(std::begin(kStandardInputNames), std::end(kStandardInputNames), path) != std::end(kStandardInputNames)) {
    return IdentityOfStandardInput();
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

std::optional<FileIdentity> IdentityOfInput(const std::string& input) {
  return input == kStandardInputOperand ? IdentityOfStandardInput() : IdentityOfPath(input);
}

std::string InputName(const std::string& input) {
  return input == kStandardInputOperand ? std::string("standard input (-)") : "the input " + input;
}

// The bytes of the longest magic number of a capture or of its compressed
// forms.
constexpr std::size_t kMagicBytes = 4;

// Up to kMagicBytes from the start of a regular file; empty for any other.
std::string FirstBytes(const std::string& path) {
  // Non-blocking, so that a FIFO in the way does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes(kMagicBytes, '\0');
  std::size_t got = 0;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    while (got < kMagicBytes) {
      const ssize_t count = read(fd, bytes.data() + got, kMagicBytes - got);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

std::string BytesOf(std::uint32_t value, bool bigEndian) {
  std::string bytes;
  for (std::size_t index = 0; index < kMagicBytes; ++index) {
    const std::size_t shift = 8 * (bigEndian ? kMagicBytes - 1 - index : index);
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes;
}

// What kind of capture `head` starts as ("pcap", "pcapng",
// "gzip-compressed", ...), or nullopt for none.
std::optional<std::string> CaptureKindOf(std::string_view head) {
  for (const std::uint32_t magic : {kPcapMicroseconds, kPcapNanoseconds}) {
    for (const bool bigEndian : {false, true}) {
      if (head.starts_with(BytesOf(magic, bigEndian))) return "pcap";
    }
  }
  // The section header's block type reads the same in either byte order.
  if (head.starts_with(BytesOf(pcapng::kSectionHeaderBlock, false))) return "pcapng";
  for (const CompressionFormat& format : CompressionFormats()) {
    const std::string magic(format.magic.begin(), format.magic.end());
    if (head.starts_with(magic)) return std::string(format.name) + "-compressed";
  }
  return std::nullopt;
}

[[noreturn]] void Refuse(const OutputFile& output, const std::string& why) {
  throw AnalyzerError(std::string(output.option) + " " + output.path + ": " + why + "; refusing to write over it");
}

void RefuseOutputOverInputs(const OutputFile& output, std::span<const std::string> inputs) {
  const std::optional<FileIdentity> written = output.capture && output.path == kStandardOutputPath
                                                  ? IdentityOfDescriptor(STDOUT_FILENO)
                                                  : IdentityOfPath(output.path);
  // A file not there yet is new; a terminal, a pipe or a device is not
  // overwritten.
  if (!written || !written->regular) return;
  for (const std::string& input : inputs) {
    const std::optional<FileIdentity> read = IdentityOfInput(input);
    if (read && read->SameFileAs(*written)) Refuse(output, "the same file as " + InputName(input));
  }
  if (output.capture) return;
  if (const auto kind = CaptureKindOf(FirstBytes(output.path))) {
    Refuse(output, "an existing file that starts as a capture does (" + *kind + ")");
  }
}

}  // namespace

std::vector<OutputFile> OutputFilesOf(const Options& options) {
  std::vector<OutputFile> outputs;
  for (const OutputRow& row : kOutputRows) {
    const std::string& path = options.*row.path;
    if (!path.empty()) outputs.push_back(OutputFile{row.option, path, row.capture});
  }
  return outputs;
}

void RefuseOutputsOverInputs(std::span<const OutputFile> outputs, std::span<const std::string> inputs) {
  for (const OutputFile& output : outputs) RefuseOutputOverInputs(output, inputs);
}

}  // namespace qvanalyze
