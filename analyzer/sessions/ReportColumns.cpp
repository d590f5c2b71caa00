#include "analyzer/sessions/ReportColumns.h"

#include <algorithm>
#include <array>

#include "analyzer/base/AnalyzerError.h"

namespace qvsessions {

namespace {

// What is appended is deflated a stage of this at a time.
constexpr std::size_t kStageBytes = std::size_t{16} << 10;
// Raw deflate (negative window bits: no zlib header), a window of 32 KB,
// at the level past which deflate takes markedly longer for little less.
constexpr int kLevel = 5;
constexpr int kWindowBits = -15;
constexpr int kMemoryLevel = 8;
// Texts that later sessions may name by number: the first kNamedTexts
// distinct ones of at most kLongestNamedText bytes; the others are written
// whole each time.
constexpr std::size_t kNamedTexts = 4096;
constexpr std::size_t kLongestNamedText = 255;
// The base64 alphabet, and the bytes encoded at a time: a multiple of 3,
// each 3 making 4 characters.
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kBase64Block = 3 * (std::size_t{16} << 10);

}  // namespace

void AppendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

DeflatedSpool::DeflatedSpool() {
  if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw qvanalyze::AnalyzerError("--report: cannot start compressing");
  }
  staged_.reserve(kStageBytes);
}

DeflatedSpool::~DeflatedSpool() { deflateEnd(&stream_); }

void DeflatedSpool::Append(std::string_view bytes) {
  staged_ += bytes;
  if (staged_.size() >= kStageBytes) Deflate(Z_NO_FLUSH);
}

// The bytes staged deflated, and with Z_FINISH the stream ended; what
// deflate gives is written to the file.
void DeflatedSpool::Deflate(int flush) {
  std::array<unsigned char, kStageBytes> out;
  stream_.next_in = reinterpret_cast<unsigned char*>(staged_.data());
  stream_.avail_in = static_cast<uInt>(staged_.size());
  int result = Z_OK;
  do {
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    result = deflate(&stream_, flush);
    const std::size_t made = out.size() - stream_.avail_out;
    if (result == Z_STREAM_ERROR || std::fwrite(out.data(), 1, made, file_.Get()) != made) failed_ = true;
  } while (!failed_ && (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END)));
  staged_.clear();
}

void DeflatedSpool::EndStream() {
  Deflate(Z_FINISH);
  sizes_.push_back(stream_.total_out);
  deflateReset(&stream_);
}

std::FILE* DeflatedSpool::Streams() {
  if (failed_ || std::fflush(file_.Get()) != 0) return nullptr;
  std::rewind(file_.Get());
  return file_.Get();
}

std::int64_t CopyAsBase64(std::FILE* from, std::uint64_t bytes, std::FILE* to) {
  std::array<unsigned char, kBase64Block> in;
  std::array<char, kBase64Block / 3 * 4> out;
  std::int64_t written = 0;
  while (bytes > 0) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, in.size()));
    if (std::fread(in.data(), 1, wanted, from) != wanted) return -1;
    bytes -= wanted;
    std::size_t made = 0;
    for (std::size_t at = 0; at < wanted; at += 3) {
      const std::size_t left = wanted - at;
      const std::uint32_t group = std::uint32_t{in[at]} << 16 | (left > 1 ? std::uint32_t{in[at + 1]} << 8 : 0) |
                                  (left > 2 ? std::uint32_t{in[at + 2]} : 0);
      out[made++] = kBase64Digits[group >> 18];
      out[made++] = kBase64Digits[(group >> 12) & 0x3F];
      out[made++] = left > 1 ? kBase64Digits[(group >> 6) & 0x3F] : '=';
      out[made++] = left > 2 ? kBase64Digits[group & 0x3F] : '=';
    }
    std::fwrite(out.data(), 1, made, to);
    written += static_cast<std::int64_t>(made);
  }
  return written;
}

ReportColumn::ReportColumn(Coding coding) : coding_(coding) {
  if (coding == Coding::Text) lines_ = std::make_unique<DeflatedSpool>();
}

void ReportColumn::Code(std::uint64_t code) {
  largest_ = std::max(largest_, code);
  code_.clear();
  AppendVarint(code_, code);
  codes_.Append(code_);
}

void ReportColumn::AddNone() { Code(0); }

void ReportColumn::AddNumber(std::uint64_t value) { Code(ValueCode(value)); }

void ReportColumn::AddDelta(std::int64_t value) {
  Code(DifferenceCode(value, last_));
  last_ = value;
}

void ReportColumn::AddText(std::string_view text) {
  const auto line = [&] {
    lines_->Append(text);
    lines_->Append("\n");
  };
  if (text.size() <= kLongestNamedText) {
    if (const auto found = named_.find(text); found != named_.end()) {
      Code(std::uint64_t{3} + found->second);
      return;
    }
    if (named_.size() < kNamedTexts) {
      named_.emplace(text, static_cast<std::uint32_t>(named_.size()));
      Code(2);
      line();
      return;
    }
  }
  Code(1);
  line();
}

std::vector<DeflatedSpool*> ReportColumn::Finish() {
  codes_.EndStream();
  if (!lines_) return {&codes_};
  lines_->EndStream();
  return {&codes_, lines_.get()};
}

}  // namespace qvsessions
