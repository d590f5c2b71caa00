// The report's data as columns: each field's values for every session one
// after another, as variable-length numbers or lines of text, compressed as
// they come (raw deflate, which the browser's DecompressionStream reads)
// into a temporary file, and copied into the page as base64 at the end.
// A column of numbers that change little, or texts that repeat, takes a
// byte or less a session.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/sessions/SessionSinks.h"

namespace qvsessions {

// LEB128: seven bits a byte, the lowest first, the high bit set on all but
// the last.
void AppendVarint(std::string& out, std::uint64_t value);
// A value's code: the value plus one, 0 being none (the largest value
// taken for the one below it).
constexpr std::uint64_t ValueCode(std::uint64_t value) noexcept {
  return (value < UINT64_MAX ? value : UINT64_MAX - 1) + 1;
}
// A value's code as its difference from `from`, zigzagged (0, -1, 1, -2,
// 2... as 0, 1, 2, 3, 4...). The difference wraps only for values more than
// 2^63 apart, which no times or frames of one capture are.
constexpr std::uint64_t DifferenceCode(std::int64_t value, std::int64_t from) noexcept {
  const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(from));
  return ValueCode((static_cast<std::uint64_t>(difference) << 1) ^ static_cast<std::uint64_t>(difference >> 63));
}

// Bytes deflated into raw deflate streams, one after another in a
// temporary file.
class DeflatedSpool {
 public:
  // Throws AnalyzerError when the temporary file cannot be made.
  DeflatedSpool();
  ~DeflatedSpool();
  DeflatedSpool(const DeflatedSpool&) = delete;
  DeflatedSpool& operator=(const DeflatedSpool&) = delete;

  void Append(std::string_view bytes);
  // The stream ends here; what is appended after begins another.
  void EndStream();
  // The compressed size of each stream ended, in their order.
  const std::vector<std::uint64_t>& StreamSizes() const noexcept { return sizes_; }
  // The streams, read from the start; nullptr when they could not be
  // written.
  std::FILE* Streams();

 private:
  void Deflate(int flush);

  z_stream stream_{};
  TemporaryFile file_;
  std::string staged_;  // appended, not yet deflated
  std::vector<std::uint64_t> sizes_;
  bool failed_ = false;
};

// The base64 of the next `bytes` bytes of `from` written to `to`, with its
// padding: its length, or -1 when `from` held fewer.
std::int64_t CopyAsBase64(std::FILE* from, std::uint64_t bytes, std::FILE* to);

// How a column writes each session's value.
enum class Coding : std::uint8_t {
  Number,  // the value plus one, 0 for none
  Delta,   // the difference from the last value given, zigzagged, plus one; 0 for none
  // A code for each and the texts, each in a line of its own: 0 for none;
  // 1, the next line; 2, the next line, which later sessions name by its
  // place among such lines; k >= 3, the (k - 3)th such line.
  Text,
};

// One field's values, a session after another, in one compressed stream
// (two for texts).
class ReportColumn {
 public:
  explicit ReportColumn(Coding coding);
  Coding GetCoding() const noexcept { return coding_; }

  void AddNone();
  void AddNumber(std::uint64_t value);
  void AddDelta(std::int64_t value);
  // Text of printable ASCII: no line feed.
  void AddText(std::string_view text);

  // The largest code written: the page holds a column of numbers in as few
  // bytes a value as it needs.
  std::uint64_t Largest() const noexcept { return largest_; }
  // Ends the streams; the codes' stream first, then the texts'.
  std::vector<DeflatedSpool*> Finish();

 private:
  void Code(std::uint64_t code);

  Coding coding_;
  DeflatedSpool codes_;
  std::string code_;  // one code's bytes
  std::uint64_t largest_ = 0;
  std::int64_t last_ = 0;  // Delta: the last value given
  // Text: the lines, and the texts later sessions name by their place.
  std::unique_ptr<DeflatedSpool> lines_;
  // Looked up by a view of the text, not a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> named_;
};

}  // namespace qvsessions
