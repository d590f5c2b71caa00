/*
 * Frames are encoded into one growing byte buffer and handed to stdio in large pieces. Open
 * chooses the stream and the subclass for the format; Write lets that subclass append the frame,
 * and Drain empties the buffer once it is full enough, or after each frame when the settings ask
 * for it. File, section and interface headers are appended just before the first frame that needs
 * them, so each subclass remembers what it has already described. Finish completes the file and
 * reports the last write errors; the destructor alone would drop whatever is still buffered.
 */
#include "analyzer/capture/CaptureWriter.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/CaptureFileHead.h"
#include "analyzer/capture/PcapngFormat.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

constexpr std::string_view kStandardOutputPath = "-";
// Handed to the file once the buffer holds this much.
constexpr std::size_t kBufferBytes = std::size_t{256} << 10;
constexpr std::uint16_t kPcapngMajorVersion = 1;
constexpr std::uint16_t kPcapngMinorVersion = 0;
// The section's length not stated.
constexpr std::uint64_t kUnstatedSectionLength = ~std::uint64_t{0};
// Interface: no snapshot length; packet block: its fields before the bytes.
constexpr std::uint32_t kUnlimitedSnapshot = 0;
constexpr std::size_t kPacketFieldsBytes = 20;
constexpr int kMicrosecondDigits = 6;
constexpr int kNanosecondDigits = 9;

// The resolution a frame is written in: microseconds, or nanoseconds for
// a time of more decimals, so that no digit is lost.
int ResolutionOf(const FrameImage& frame) noexcept {
  return frame.fractionDigits <= kMicrosecondDigits ? kMicrosecondDigits : kNanosecondDigits;
}

// Exact in 64 bits up to an exponent of 19; an exponent of 0 gives 1, which leaves a fraction
// already in the right digits unchanged.
std::uint64_t PowerOfTen(int exponent) noexcept {
  std::uint64_t power = 1;
  for (int digit = 0; digit < exponent; ++digit) power *= 10;
  return power;
}

// The frame's fraction of a second in units of 10^-digits, `digits` being
// no fewer than the frame's own.
std::uint64_t FractionIn(const FrameImage& frame, int digits) noexcept {
  // A fraction of 5 in one digit (0.5 s) written in six digits becomes 5 * 10^5 = 500000. The min
  // keeps the exponent from going below zero.
  return static_cast<std::uint64_t>(frame.fraction) * PowerOfTen(digits - std::min(frame.fractionDigits, digits));
}

// libpcap returns null for a number it has no name for; the message then shows the number itself.
std::string LinkTypeName(int dataLinkType) {
  const char* name = pcap_datalink_val_to_name(dataLinkType);
  return name != nullptr ? name : "link type " + std::to_string(dataLinkType);
}

std::string ResolutionName(int digits) { return digits == kMicrosecondDigits ? "microseconds" : "nanoseconds"; }

// Rounds up to a multiple of four by adding 3 and clearing the low two bits: 61 gives 64, 64 stays
// 64.
std::uint32_t PaddedToWord(std::size_t bytes) noexcept { return static_cast<std::uint32_t>((bytes + 3) & ~std::size_t{3}); }

// The fields of one block, little-endian, written one after the other into
// room made for the whole block at the end of `out`, zeros where none is
// written (padding, reserved fields).
class BlockFields {
 public:
  // The resize may move the vector's storage, so the pointer is taken after it. Nothing else may
  // grow `out` while this object is writing, or the pointer would dangle. The zeros that Skip
  // leaves behind come from the resize as well.
  BlockFields(std::vector<std::uint8_t>& out, std::size_t bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes);
    next_ = out.data() + at;
  }

  // The type of the argument decides how many bytes are written, so callers cast to the exact
  // width of the field.
  template <typename Unsigned>
  void Put(Unsigned value) noexcept {
    if constexpr (std::endian::native == std::endian::big) value = ByteSwapped(value);
    std::memcpy(next_, &value, sizeof value);
    next_ += sizeof value;
  }
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  void Put(std::span<const std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
  }
  void Skip(std::size_t bytes) noexcept { next_ += bytes; }

 private:
  std::uint8_t* next_;
};

class PcapngWriter final : public CaptureWriter {
 public:
  PcapngWriter(std::FILE* file, bool owned, std::string name, const CaptureWriterSettings& settings)
      : CaptureWriter(file, owned, std::move(name), settings) {}

 private:
  // Its position in interfaces_ is the interface number that packet blocks refer to, so entries
  // are neither removed nor reordered.
  struct Interface {
    int dataLinkType;
    int digits;
  };

  void Append(const FrameImage& frame, std::vector<std::uint8_t>& out) override {
    const int digits = ResolutionOf(frame);
    const std::uint64_t perSecond = PowerOfTen(digits);
    // The limit leaves a whole second of room for the fraction, so the sum below cannot wrap. In
    // nanoseconds the last second accepted is (2^64 - 1 - 10^9) / 10^9 = 18446744072.
    if (frame.seconds < 0 ||
        static_cast<std::uint64_t>(frame.seconds) > (std::numeric_limits<std::uint64_t>::max() - perSecond) / perSecond) {
      Refuse("a frame stamped at second " + std::to_string(frame.seconds) + ", outside what pcapng holds in " +
             ResolutionName(digits) + " (from 1970 on)");
    }
    const std::uint64_t units = static_cast<std::uint64_t>(frame.seconds) * perSecond + FractionIn(frame, digits);
    // Section header, interface description and packet block follow in this order, as a reader
    // needs each before the next. Each is finished before the next one grows `out`.
    if (!sectionWritten_) AppendSectionHeader(out);
    const std::uint32_t interface = InterfaceOf(frame.dataLinkType, digits, out);
    const std::uint32_t padded = PaddedToWord(frame.bytes.size());
    // Both length fields and the padding count: a frame of 61 bytes gives 12 + 20 + 64 = 96.
    const std::uint32_t length = static_cast<std::uint32_t>(pcapng::kBlockFrameBytes + kPacketFieldsBytes) + padded;
    BlockFields block(out, length);
    block.Put(pcapng::kEnhancedPacketBlock);
    block.Put(length);
    block.Put(interface);
    // The timestamp goes out as two words, the upper one first, each little-endian in itself; a
    // single 64-bit Put would swap the halves.
    block.Put(static_cast<std::uint32_t>(units >> 32));
    block.Put(static_cast<std::uint32_t>(units));
    block.Put(static_cast<std::uint32_t>(frame.bytes.size()));
    block.Put(frame.wireLength);
    block.Put(frame.bytes);
    // The padding is zero already; it is stepped over so that the trailing length lands on the
    // last four bytes.
    block.Skip(padded - frame.bytes.size());
    block.Put(length);
  }

  void AppendWhenEmpty(std::vector<std::uint8_t>& out) override {
    if (!sectionWritten_) AppendSectionHeader(out);
  }

  void AppendSectionHeader(std::vector<std::uint8_t>& out) {
    // Frame 12, magic 4, versions 2 + 2, section length 8.
    constexpr std::uint32_t kLength = 28;
    BlockFields block(out, kLength);
    block.Put(pcapng::kSectionHeaderBlock);
    block.Put(kLength);
    block.Put(pcapng::kByteOrderMagic);
    block.Put(kPcapngMajorVersion);
    block.Put(kPcapngMinorVersion);
    block.Put(kUnstatedSectionLength);
    block.Put(kLength);
    sectionWritten_ = true;
  }

  // The number of the interface of this link type and resolution, its
  // description appended when it is the first frame of them.
  std::uint32_t InterfaceOf(int dataLinkType, int digits, std::vector<std::uint8_t>& out) {
    const auto same = [&](const Interface& interface) {
      return interface.dataLinkType == dataLinkType && interface.digits == digits;
    };
    // The size test comes first because last_ is 0 while the table is still empty.
    if (last_ < interfaces_.size() && same(interfaces_[last_])) return static_cast<std::uint32_t>(last_);
    const auto found = std::find_if(interfaces_.begin(), interfaces_.end(), same);
    // On a miss this is the size of the table, which is the number the new entry gets from the
    // push_back below, so last_ is right on both paths.
    last_ = static_cast<std::size_t>(found - interfaces_.begin());
    if (found != interfaces_.end()) return static_cast<std::uint32_t>(last_);
    // Fields, if_tsresol (its code, length, value and padding), the end of
    // the options.
    constexpr std::uint32_t kLength = static_cast<std::uint32_t>(pcapng::kBlockFrameBytes) + 8 + 8 + 4;
    constexpr std::uint16_t kResolutionBytes = 1;
    // The Puts and Skips below must add up to kLength, 12 + 8 + 8 + 4 = 32 bytes, or the trailing
    // length is misplaced.
    BlockFields block(out, kLength);
    block.Put(pcapng::kInterfaceDescriptionBlock);
    block.Put(kLength);
    block.Put(pcapng::LinkTypeOfDataLinkType(dataLinkType));
    block.Skip(2);  // reserved
    block.Put(kUnlimitedSnapshot);
    block.Put(pcapng::kInterfaceTimestampResolution);
    // An option states the length of its value without the padding, so 1 and not 4.
    block.Put(kResolutionBytes);
    // The exponent, 6 or 9; with the top bit clear it is read as a power of ten.
    block.Put(static_cast<std::uint8_t>(digits));
    block.Skip(3);  // padding
    block.Put(pcapng::kEndOfOptions);
    block.Skip(2);  // its length, 0
    block.Put(kLength);
    interfaces_.push_back({dataLinkType, digits});
    return static_cast<std::uint32_t>(last_);
  }

  bool sectionWritten_ = false;
  std::vector<Interface> interfaces_;
  // The interface of the frame before, which the next one most often shares.
  std::size_t last_ = 0;
};

class PcapWriter final : public CaptureWriter {
 public:
  PcapWriter(std::FILE* file, bool owned, std::string name, const CaptureWriterSettings& settings)
      : CaptureWriter(file, owned, std::move(name), settings) {}

 private:
  void Append(const FrameImage& frame, std::vector<std::uint8_t>& out) override {
    const int digits = ResolutionOf(frame);
    // Compares the resolution written, not the frame's own digits: after a first frame of six
    // digits, one of three still fits, while one of nine is refused.
    if (header_ && (header_->dataLinkType != frame.dataLinkType || header_->digits != digits)) {
      Refuse("a pcap file holds one link type and timestamp resolution, " + LinkTypeName(header_->dataLinkType) +
             " in " + ResolutionName(header_->digits) + " from its first frame; after " +
             std::to_string(FramesWritten()) + " frames comes one of " + LinkTypeName(frame.dataLinkType) + " in " +
             ResolutionName(digits) + " (pcapng, the format without -F pcap, holds both)");
    }
    constexpr std::int64_t kSecondsRange = std::int64_t{1} << 32;
    // The record's seconds are an unsigned 32-bit word, so 4294967295 is the last one that passes
    // and the cast below loses nothing.
    if (frame.seconds < 0 || frame.seconds >= kSecondsRange) {
      Refuse("a frame stamped at second " + std::to_string(frame.seconds) +
             ", outside what a pcap file holds (1970 to 2106)");
    }
    if (frame.bytes.size() > kPcapLargestFrameBytes) {
      Refuse("a frame of " + std::to_string(frame.bytes.size()) + " bytes, more than the " +
             std::to_string(kPcapLargestFrameBytes) + " a pcap file's readers take");
    }
    // Comes after all the checks, so a refused first frame leaves neither a header in the buffer
    // nor header_ set.
    if (!header_) AppendHeader(frame.dataLinkType, digits, out);
    // Records follow each other without padding, unlike pcapng blocks.
    BlockFields record(out, kPcapRecordHeaderBytes + frame.bytes.size());
    record.Put(static_cast<std::uint32_t>(frame.seconds));
    record.Put(static_cast<std::uint32_t>(FractionIn(frame, digits)));
    record.Put(static_cast<std::uint32_t>(frame.bytes.size()));
    record.Put(frame.wireLength);
    record.Put(frame.bytes);
  }

  void AppendWhenEmpty(std::vector<std::uint8_t>& out) override {
    // With no frame to take a resolution from, microseconds are stated.
    if (!header_) AppendHeader(Settings().dataLinkTypeWhenEmpty, kMicrosecondDigits, out);
  }

  void AppendHeader(int dataLinkType, int digits, std::vector<std::uint8_t>& out) {
    BlockFields header(out, kPcapFileHeaderBytes);
    // The magic number carries the resolution, and by the order of its bytes the byte order of the
    // file.
    header.Put(digits == kMicrosecondDigits ? kPcapMicroseconds : kPcapNanoseconds);
    header.Put(kPcapMajorVersion);
    header.Put(kPcapMinorVersion);
    header.Skip(4);  // the time zone: UTC
    header.Skip(4);  // the timestamps' accuracy, never stated
    header.Put(kPcapLargestFrameBytes);
    header.Put(static_cast<std::uint32_t>(pcapng::LinkTypeOfDataLinkType(dataLinkType)));
    header_ = Header{dataLinkType, digits};
  }

  struct Header {
    int dataLinkType;
    int digits;
  };
  std::optional<Header> header_;
};

}  // namespace

// The match is exact, case included; an unknown name gives nullopt and is left to the caller to
// report.
std::optional<CaptureFileFormat> CaptureFileFormatNamed(std::string_view name) noexcept {
  for (const CaptureFileFormatName& row : kCaptureFileFormats) {
    if (row.name == name) return row.format;
  }
  return std::nullopt;
}

std::unique_ptr<CaptureWriter> CaptureWriter::Open(const std::string& path, const CaptureWriterSettings& settings) {
  const bool standardOutput = path == kStandardOutputPath;
  // Mode "w" empties an existing file at once, before any frame arrives; "e" keeps the descriptor
  // from being inherited across exec.
  std::FILE* file = standardOutput ? stdout : std::fopen(path.c_str(), "wbe");
  if (file == nullptr) throw AnalyzerError(path + ": " + std::strerror(errno));
  std::string name = standardOutput ? std::string("standard output") : path;
  const bool owned = !standardOutput;
  if (settings.format == CaptureFileFormat::Pcap) {
    return std::unique_ptr<CaptureWriter>(new PcapWriter(file, owned, std::move(name), settings));
  }
  return std::unique_ptr<CaptureWriter>(new PcapngWriter(file, owned, std::move(name), settings));
}

CaptureWriter::CaptureWriter(std::FILE* file, bool owned, std::string name, const CaptureWriterSettings& settings)
    : file_(file), owned_(owned), name_(std::move(name)), settings_(settings) {
  // Twice the threshold, so that a frame of usual size that takes the buffer past it does not
  // force a reallocation.
  buffer_.reserve(2 * kBufferBytes);
}

CaptureWriter::~CaptureWriter() {
  // file_ is null once Finish has closed it, which prevents a second close.
  if (owned_ && file_ != nullptr) std::fclose(file_);
}

void CaptureWriter::Refuse(const std::string& why) const { throw AnalyzerError(name_ + ": " + why); }

// Reads errno, so it has to be called directly after the stdio call that failed.
void CaptureWriter::FailToWrite() const {
  throw AnalyzerError(name_ + ": cannot write: " + std::strerror(errno), kExitIncompleteInput);
}

// A frame is refused before anything of it is appended.
void CaptureWriter::Write(const FrameImage& frame) {
  // When Append refuses the frame it throws from here, and the count stays at the frames accepted
  // before it.
  Append(frame, buffer_);
  ++framesWritten_;
  if (settings_.flushEveryFrame || buffer_.size() >= kBufferBytes) Drain();
}

void CaptureWriter::Drain() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) FailToWrite();
  // Keeps the capacity, so the next frames are appended without allocating.
  buffer_.clear();
  if (settings_.flushEveryFrame && std::fflush(file_) != 0) FailToWrite();
}

void CaptureWriter::Finish() {
  if (finished_) return;
  // Set before anything can throw, so a second call after a failure does not write or close again.
  finished_ = true;
  if (framesWritten_ == 0) AppendWhenEmpty(buffer_);
  Drain();
  if (std::fflush(file_) != 0) FailToWrite();
  // file_ is cleared before the close is judged, because a stream is gone after fclose even when
  // that fails, and the destructor must not touch it. No frame can be written to an owned file
  // after this.
  if (owned_ && std::fclose(std::exchange(file_, nullptr)) != 0) FailToWrite();
}

}  // namespace qvanalyze
