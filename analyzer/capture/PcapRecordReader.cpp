#include "analyzer/capture/PcapRecordReader.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/PrefetchForWriting.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

// How far past the record handed out the memory is asked for the next ones.
constexpr std::size_t kPrefetchDistance = 256;

// Word `index` of a record header, in one load.
std::uint32_t HeaderWord(std::span<const std::uint8_t, kPcapRecordHeaderBytes> header, std::size_t index,
                         bool bigEndian) noexcept {
  const std::uint8_t* word = header.subspan(index * 4, 4).data();
  return bigEndian ? LoadInOrder<std::uint32_t, std::endian::big>(word)
                   : LoadInOrder<std::uint32_t, std::endian::little>(word);
}


}  // namespace

PcapRecordReader::PcapRecordReader(std::unique_ptr<CaptureWindows> windows, bool bigEndian,
                                   std::uint32_t snapshotLength, std::string name)
    : windows_(std::move(windows)), bigEndian_(bigEndian), snapshotLength_(snapshotLength), name_(std::move(name)) {}

void PcapRecordReader::AskAhead() noexcept {
  const std::size_t walked = std::min<std::uint64_t>(offset_ - windowOffset_, nextFill_.size());
  if (walked <= askedAhead_) return;
  PrefetchForWriting(nextFill_.data() + askedAhead_, walked - askedAhead_);
  askedAhead_ += (walked - askedAhead_ + kPrefetchLineBytes - 1) / kPrefetchLineBytes * kPrefetchLineBytes;
}

void PcapRecordReader::Fail(const std::string& cause) const {
  throw AnalyzerError(name_ + ": capture cut short: " + cause, kExitIncompleteInput);
}

std::span<const std::uint8_t> PcapRecordReader::NextWindow(std::size_t count) {
  window_ = windows_->At(offset_, count);
  block_ = windows_->Block();
  nextFill_ = windows_->NextFill();
  askedAhead_ = 0;
  windowOffset_ = offset_;
  return window_;
}

bool PcapRecordReader::Next(PcapRecord& record) {
  const std::span<const std::uint8_t> header = Ensure(kPcapRecordHeaderBytes);
  if (header.empty()) return false;
  if (header.size() < kPcapRecordHeaderBytes) {
    Fail("truncated dump file; tried to read " + std::to_string(kPcapRecordHeaderBytes) + " header bytes, only got " +
         std::to_string(header.size()));
  }
  const std::span<const std::uint8_t, kPcapRecordHeaderBytes> fields = header.first<kPcapRecordHeaderBytes>();
  record.seconds = HeaderWord(fields, 0, bigEndian_);
  // libpcap hands the fraction over as a signed word in the host's byte
  // order and as an unsigned one in the other; a fraction past 2^31 is out
  // of range either way, and shown as libpcap shows it.
  const std::uint32_t fraction = HeaderWord(fields, 1, bigEndian_);
  const bool swapped = bigEndian_ != (std::endian::native == std::endian::big);
  record.fraction = swapped ? std::int64_t{fraction} : std::int64_t{static_cast<std::int32_t>(fraction)};
  const std::uint32_t captured = HeaderWord(fields, 2, bigEndian_);
  record.wireLength = HeaderWord(fields, 3, bigEndian_);
  if (captured > kPcapLargestFrameBytes) {
    Fail("invalid packet capture length " + std::to_string(captured) + ", bigger than " +
         (captured > snapshotLength_ ? "snaplen of " + std::to_string(snapshotLength_)
                                     : "maximum of " + std::to_string(kPcapLargestFrameBytes)));
  }
  // A record beyond the snapshot length is read whole and cut to it.
  const std::uint32_t kept = std::min(captured, snapshotLength_);
  ByteReader body(Ensure(kPcapRecordHeaderBytes + captured));
  body.Skip(kPcapRecordHeaderBytes);
  const std::size_t got = std::min<std::size_t>(body.Remaining(), captured);
  if (got < captured) {
    const std::uint32_t tried = got < kept ? kept : captured;
    Fail("truncated dump file; tried to read " + std::to_string(tried) + " captured bytes, only got " +
         std::to_string(got));
  }
  record.bytes = *body.Bytes(kept);
  record.block = block_;
  offset_ += kPcapRecordHeaderBytes + captured;
  // The next records are asked of the memory while this one is handed on:
  // with the workers busy, waiting for each record's first bytes was a
  // third of the reading thread's time. (Asking for every line 4 KiB ahead
  // instead cost more than it saved.)
  const std::span<const std::uint8_t> ahead = body.RemainingBytes();
  if (ahead.size() > kPrefetchDistance) __builtin_prefetch(ahead.data() + kPrefetchDistance);
  AskAhead();
  return true;
}

}  // namespace qvanalyze
