/*
 * Turns gzip, zstd and lz4 streams into capture bytes. A caller matches a capture's first bytes
 * against the table from CompressionFormats and calls that row's `make`, which builds a
 * decompressor around a callback for the stored bytes. The shared Read refills one fixed buffer
 * from that callback and passes what is left of it to the format's Decompress, which makes a
 * single library call and reports its progress. Read alone decides when to refill, when to call
 * again and whether the input ended at a permitted place.
 */
#include "analyzer/capture/CaptureDecompressors.h"

#include <lz4frame.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <vector>

#include "analyzer/base/AnalyzerError.h"

namespace qvanalyze {

namespace {

constexpr std::size_t kStoredBufferBytes = std::size_t{64} << 10;
// zstd streams compressed with the long window (more than 16 MiB, levels
// 20 and up or --long) are refused rather than given that much memory.
constexpr int kZstdMostWindowLog = 24;

// The magics only choose the format; the library is given the same bytes again as the start of its
// stream.
constexpr std::uint8_t kGzipMagic[] = {0x1F, 0x8B};
constexpr std::uint8_t kZstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr std::uint8_t kLz4FrameMagic[] = {0x04, 0x22, 0x4D, 0x18};

// What every decompressor shares: the stored bytes in a fixed buffer, and
// the loop that runs the library until it yields bytes or the stream ends.
// A stream may hold several members or frames one after the other; it may
// end only between two of them.
class StreamingDecompressor : public Decompressor {
 public:
  StreamingDecompressor(StoredBytesReader input, std::string fileName, const char* format)
      : input_(std::move(input)), fileName_(std::move(fileName)), format_(format), stored_(kStoredBufferBytes) {}

  // Loops because a library call may take only header bytes and yield nothing, while a return of 0
  // tells the caller that the stream has ended. An empty `into` also gets 0, without any stored
  // byte being read.
  std::size_t Read(std::span<std::uint8_t> into) final {
    std::size_t produced = 0;
    while (produced == 0 && !into.empty() && !ended_) {
      // A library can take the last stored byte and still hold output that did not fit `into`.
      // After a full `into` it is therefore called again, even with no input, before refilling;
      // otherwise the end of the file could be met first and a whole stream reported as cut short.
      if (storedOffset_ == storedBytes_ && !outputWasFull_) {
        storedOffset_ = 0;
        storedBytes_ = input_(stored_);
        if (storedBytes_ == 0) {
          if (!betweenFrames_) Fail("cut short");
          ended_ = true;
          break;
        }
      }
      const std::span<const std::uint8_t> available(stored_.data() + storedOffset_, storedBytes_ - storedOffset_);
      // Cleared before the call, so that a step that ends its frame can set it again. A call
      // without input leaves it alone, since it starts no frame.
      if (!available.empty()) betweenFrames_ = false;
      const Step step = Decompress(available, into);
      storedOffset_ += step.consumed;
      produced = step.produced;
      outputWasFull_ = produced == into.size();
      if (step.frameEnded) betweenFrames_ = true;
    }
    return produced;
  }

 protected:
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool frameEnded = false;
  };
  // One call of the library; throws through Fail on a corrupt stream.
  virtual Step Decompress(std::span<const std::uint8_t> stored, std::span<std::uint8_t> into) = 0;

  [[noreturn]] void Fail(const std::string& cause) const { Refuse("corrupt " + std::string(format_) + " stream: " + cause); }
  // Unlike the out-of-memory errors of the constructors, this carries kExitIncompleteInput.
  [[noreturn]] void Refuse(const std::string& cause) const {
    throw AnalyzerError(fileName_ + ": " + cause, kExitIncompleteInput);
  }

 private:
  StoredBytesReader input_;
  std::string fileName_;
  const char* format_;
  std::vector<std::uint8_t> stored_;
  // The bytes from storedOffset_ up to storedBytes_ are read but not yet taken by the library;
  // equal values mean the buffer is used up.
  std::size_t storedOffset_ = 0;
  std::size_t storedBytes_ = 0;
  bool outputWasFull_ = false;
  bool betweenFrames_ = false;  // the magic promised a first frame
  bool ended_ = false;
};

class GzipDecompressor final : public StreamingDecompressor {
 public:
  GzipDecompressor(StoredBytesReader input, std::string fileName)
      : StreamingDecompressor(std::move(input), std::move(fileName), "gzip") {
    // 16 + the largest window: gzip framing only.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) throw AnalyzerError("zlib: out of memory");
  }
  ~GzipDecompressor() override { inflateEnd(&stream_); }

 private:
  Step Decompress(std::span<const std::uint8_t> stored, std::span<std::uint8_t> into) override {
    // zlib declares its input pointer non-const but does not write through it.
    stream_.next_in = const_cast<Bytef*>(stored.data());
    stream_.avail_in = static_cast<uInt>(stored.size());
    stream_.next_out = into.data();
    stream_.avail_out = static_cast<uInt>(into.size());
    const int status = inflate(&stream_, Z_NO_FLUSH);
    // zlib counts down what is left: of 65536 stored bytes with avail_in at 536 afterwards, 65000
    // were consumed.
    Step step{stored.size() - stream_.avail_in, into.size() - stream_.avail_out, status == Z_STREAM_END};
    if (status == Z_STREAM_END) {
      // Readies zlib for a following member; without it, the next call would report the end again
      // and take nothing. Z_BUF_ERROR below means only that no progress was possible, as when a
      // call without input finds nothing left to drain.
      inflateReset(&stream_);
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      Fail(stream_.msg != nullptr ? stream_.msg : "inflate error " + std::to_string(status));
    }
    return step;
  }

  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream stream_{};
};

class ZstdDecompressor final : public StreamingDecompressor {
 public:
  ZstdDecompressor(StoredBytesReader input, std::string fileName)
      : StreamingDecompressor(std::move(input), std::move(fileName), "zstd"), context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw AnalyzerError("zstd: out of memory");
    ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdMostWindowLog);
  }
  ~ZstdDecompressor() override { ZSTD_freeDCtx(context_); }

 private:
  Step Decompress(std::span<const std::uint8_t> stored, std::span<std::uint8_t> into) override {
    ZSTD_inBuffer in{stored.data(), stored.size(), 0};
    ZSTD_outBuffer out{into.data(), into.size(), 0};
    const std::size_t status = ZSTD_decompressStream(context_, &out, &in);
    // Tested before the general error, since such a stream is not corrupt and the user can act on
    // the message.
    if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) {
      Refuse("a zstd stream that needs a window over 16 MiB (written with --long or --ultra); decompress it with "
             "zstd -d first");
    }
    if (ZSTD_isError(status) != 0) Fail(ZSTD_getErrorName(status));
    // Zero means a frame is decoded and fully flushed; other values are hints about the next input
    // size, not needed here.
    return Step{in.pos, out.pos, status == 0};
  }

  ZSTD_DCtx* context_;
};

class Lz4Decompressor final : public StreamingDecompressor {
 public:
  Lz4Decompressor(StoredBytesReader input, std::string fileName)
      : StreamingDecompressor(std::move(input), std::move(fileName), "lz4") {
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context_, LZ4F_VERSION)) != 0) {
      throw AnalyzerError("lz4: out of memory");
    }
  }
  ~Lz4Decompressor() override { LZ4F_freeDecompressionContext(context_); }

 private:
  Step Decompress(std::span<const std::uint8_t> stored, std::span<std::uint8_t> into) override {
    // Both sizes go in as capacities and come back as the counts used.
    std::size_t consumed = stored.size();
    std::size_t produced = into.size();
    const std::size_t status = LZ4F_decompress(context_, into.data(), &produced, stored.data(), &consumed, nullptr);
    if (LZ4F_isError(status) != 0) Fail(LZ4F_getErrorName(status));
    return Step{consumed, produced, status == 0};
  }

  LZ4F_dctx* context_ = nullptr;
};

// Gives every format a plain function of one signature, which the table can hold as a pointer.
template <typename Format>
std::unique_ptr<Decompressor> Make(StoredBytesReader input, const std::string& fileName) {
  return std::make_unique<Format>(std::move(input), fileName);
}

// A magic longer than the kMagicBytes that CaptureInput reads ahead would never match.
constexpr CompressionFormat kFormats[] = {
    {"gzip", kGzipMagic, Make<GzipDecompressor>},
    {"zstd", kZstdMagic, Make<ZstdDecompressor>},
    {"lz4", kLz4FrameMagic, Make<Lz4Decompressor>},
};

}  // namespace

std::span<const CompressionFormat> CompressionFormats() { return kFormats; }

}  // namespace qvanalyze
