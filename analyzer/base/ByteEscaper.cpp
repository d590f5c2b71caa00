#include "analyzer/base/ByteEscaper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvanalyze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Which bytes a form copies as they are: printable ASCII but the backslash,
// the double quote where the form quotes, and the blank where it separates
// words. Every other byte goes to the form's escape.
struct PassingBytes {
  bool quoteEscaped;
  bool blankEscaped;
};

constexpr PassingBytes kUnquotedBytes{false, false};
constexpr PassingBytes kQuotedBytes{true, false};
constexpr PassingBytes kWordBytes{false, true};

// The bytes are searched a window at a time: a mask with one bit for each
// byte of the window that does not pass, so that the runs between escapes
// are found without a test per byte and copied whole. The search is inlined
// in each form's loop (the compiler left it a call where two forms share
// it, a twentieth of a JSON frame).
constexpr std::size_t kWindowBytes = 64;
using WindowMask = std::uint64_t;

#if defined(__SSE2__)
// Sixteen bytes a compare: not printable ASCII (as signed bytes, above 0x1F
// and below 0x7F), a backslash, or a quote or a blank where the form
// escapes it.
template <const PassingBytes& passing>
[[gnu::always_inline]] inline WindowMask FailingBytes(const char* bytes) noexcept {
  WindowMask passes = 0;
  for (std::size_t offset = 0; offset < kWindowBytes; offset += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    __m128i passing16 =
        _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
    passing16 = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')), passing16);
    if constexpr (passing.quoteEscaped) passing16 = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), passing16);
    if constexpr (passing.blankEscaped) passing16 = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), passing16);
    passes |= WindowMask{static_cast<std::uint16_t>(_mm_movemask_epi8(passing16))} << offset;
  }
  return ~passes;
}
#else
// Eight bytes a word where SSE2 is missing (32-bit x86, the Windows DLL):
// each byte's test lands in its own top bit, computed on its low seven bits
// so that no carry crosses into the next byte.
constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kTopBits = kEachByte * 0x80;
constexpr std::uint64_t kLowBits = kEachByte * 0x7F;

// The top bit of each byte of `word` that equals `value`.
constexpr std::uint64_t EqualBytes(std::uint64_t word, unsigned char value) noexcept {
  const std::uint64_t differences = word ^ (kEachByte * value);
  return ~(((differences & kLowBits) + kLowBits) | differences) & kTopBits;
}

template <const PassingBytes& passing>
[[gnu::always_inline]] inline WindowMask FailingBytes(const char* bytes) noexcept {
  WindowMask failing = 0;
  for (std::size_t offset = 0; offset < kWindowBytes; offset += 8) {
    std::uint64_t word = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[offset + byte])} << (8 * byte);
    }
    const std::uint64_t low = word & kLowBits;
    const std::uint64_t belowBlank = ~(low + kEachByte * (0x80 - 0x20));
    const std::uint64_t isDelete = low + kEachByte;
    std::uint64_t fails = word | belowBlank | isDelete | EqualBytes(word, '\\');
    if constexpr (passing.quoteEscaped) fails |= EqualBytes(word, '"');
    if constexpr (passing.blankEscaped) fails |= EqualBytes(word, ' ');
    // The eight top bits gathered into one byte, the first byte's lowest.
    failing |= ((((fails & kTopBits) >> 7) * 0x0102040810204080u) >> 56) << offset;
  }
  return failing;
}
#endif

// The output of an escaper, staged in a buffer on the stack and appended to
// `out` a few kilobytes at a time, not one run or escape at a time.
class Stage {
 public:
  explicit Stage(std::string& out) noexcept : out_(out) {}
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Makes sure that `bytes` can be written from `write` on.
  void MakeRoom(std::size_t bytes) {
    if (static_cast<std::size_t>(buffer_ + kStageBytes - write) < bytes) Flush();
  }
  void Flush() {
    out_.append(buffer_, static_cast<std::size_t>(write - buffer_));
    write = buffer_;
  }

  char* write = buffer_;

 private:
  static constexpr std::size_t kStageBytes = 8192;
  std::string& out_;
  char buffer_[kStageBytes];
};

// Escapes the `count` bytes (at most a window) at `window`, the bytes of the
// input from `index` on, and returns how many it took: `count`, or more
// where an escape took bytes past the window. `window` must be followed by
// two windows' worth of readable bytes: each run is copied a whole window at
// a time from its start, and the next escape or run writes over what went
// beyond it. `escape` comes by value and `write` is copied, so that both
// stay in registers: the bytes written through a char pointer could alias
// them in memory.
template <const PassingBytes& passing, typename Escape>
std::size_t EscapeWindow(const char* window, std::size_t count, std::size_t index, char*& stageWrite,
                         Escape escape) {
  WindowMask failing = FailingBytes<passing>(window);
  if (count < kWindowBytes) failing &= (WindowMask{1} << count) - 1;
  char* write = stageWrite;
  std::size_t done = 0;
  while (failing != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(failing));
    std::memcpy(write, window + done, kWindowBytes);
    write += at - done;
    done = at + escape(static_cast<unsigned char>(window[at]), index + at, write);
    failing = done < kWindowBytes ? failing & (~WindowMask{0} << done) : 0;
  }
  if (done < count) {
    std::memcpy(write, window + done, kWindowBytes);
    write += count - done;
    done = count;
  }
  stageWrite = write;
  return done;
}

// Copies `bytes` through `stage`: runs of passing bytes whole, and at each
// byte that does not pass `escape(byte, index, write)`, which writes what
// stands for the bytes from there, at most `longestEscape` bytes (counting
// any it writes beyond the escape and leaves to be written over), moves
// `write` past the escape and returns how many bytes it took, one or more.
template <const PassingBytes& passing, typename Escape>
void AppendEscaped(Stage& stage, std::string_view bytes, std::size_t longestEscape, Escape escape) {
  constexpr std::size_t kReadAhead = 2 * kWindowBytes;
  const std::size_t room = kWindowBytes * longestEscape + kWindowBytes;
  // The windows in the last kReadAhead bytes are read from a copy of them
  // with room after it, since a window reads that far. The copy is of a
  // fixed size where the bytes are that many: a copy of a size known only
  // at run time costs as much as a few windows.
  const std::size_t copied = std::min(bytes.size(), kReadAhead);
  const std::size_t copyFrom = bytes.size() - copied;
  char last[2 * kReadAhead];
  bool lastCopied = false;
  std::size_t index = 0;
  while (index < bytes.size()) {
    stage.MakeRoom(room);
    const char* window = bytes.data() + index;
    if (index >= copyFrom) {
      if (!lastCopied) {
        if (copied == kReadAhead) {
          // A window at a time: copies of 128 bytes would be string moves,
          // slow to start.
          for (std::size_t offset = 0; offset < kReadAhead; offset += kWindowBytes) {
            std::memcpy(last + offset, bytes.data() + copyFrom + offset, kWindowBytes);
            std::memset(last + kReadAhead + offset, 0, kWindowBytes);
          }
        } else {
          std::memcpy(last, bytes.data(), copied);
          std::memset(last + copied, 0, sizeof last - copied);
        }
        lastCopied = true;
      }
      window = last + (index - copyFrom);
    }
    index += EscapeWindow<passing>(window, std::min(kWindowBytes, bytes.size() - index), index, stage.write, escape);
  }
}

// What a byte that does not pass becomes in each form: the text of its
// escape, stored whole (8 bytes), and its length.
struct EscapeText {
  char text[7];
  std::uint8_t length;
};
static_assert(sizeof(EscapeText) == 8);

// The unquoted and quoted forms: a backslash doubled, a quote after a
// backslash (only the quoted form escapes it), anything else as \xNN.
constexpr auto kByteEscapes = [] {
  std::array<EscapeText, 256> escapes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    escapes[byte] = {{'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]}, 4};
  }
  escapes['\\'] = {{'\\', '\\'}, 2};
  escapes['"'] = {{'\\', '"'}, 2};
  return escapes;
}();

// JSON: the short forms where there is one, else \u00XX in upper case.
constexpr auto kJsonEscapes = [] {
  std::array<EscapeText, 256> escapes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    escapes[byte] = {{'\\', 'u', '0', '0', kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0x0F]}, 6};
  }
  constexpr std::string_view kShortEscaped = "\b\f\n\r\t\"\\";
  constexpr std::string_view kShortLetters = "bfnrt\"\\";
  for (std::size_t escape = 0; escape < kShortEscaped.size(); ++escape) {
    escapes[static_cast<unsigned char>(kShortEscaped[escape])] = {{'\\', kShortLetters[escape]}, 2};
  }
  return escapes;
}();

std::size_t WriteEscape(const std::array<EscapeText, 256>& escapes, char*& write, unsigned char byte) noexcept {
  const EscapeText& escape = escapes[byte];
  std::memcpy(write, &escape, sizeof escape);
  write += escape.length;
  return 1;
}

constexpr std::size_t kLongestEscape = sizeof(EscapeText);
// The indent is stored with the line feed before it in one piece of this
// size; a longer indent is cut to fit.
constexpr std::size_t kLineStartBytes = 16;

// The code point of a well-formed UTF-8 sequence of two to four bytes.
std::uint32_t CodePoint(std::string_view sequence) noexcept {
  std::uint32_t point = static_cast<unsigned char>(sequence[0]) & (0x7Fu >> sequence.size());
  for (std::size_t index = 1; index < sequence.size(); ++index) {
    point = (point << 6) | (static_cast<unsigned char>(sequence[index]) & 0x3Fu);
  }
  return point;
}

// Characters that show nothing but change how the text around them shows:
// direction marks, overrides and isolates, zero-width and line and
// paragraph separators, the byte order mark. Shown, they could make a line
// read as other than it is.
bool IsInvisibleFormat(std::uint32_t point) noexcept {
  struct Range {
    std::uint32_t first, last;
  };
  constexpr Range kInvisible[] = {{0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E},
                                  {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}};
  for (const Range& range : kInvisible) {
    if (point >= range.first && point <= range.last) return true;
  }
  return false;
}

// The length of the UTF-8 sequence at the start of `bytes` when it is
// well formed (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF) and its character printable: U+00A0 or above and not an
// invisible format character. 0 for anything else.
std::size_t PrintableUtf8Length(std::string_view bytes) noexcept {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char secondLowest = 0x80;
  unsigned char secondHighest = 0xBF;
  if (lead == 0xC2) {
    length = 2;
    secondLowest = 0xA0;  // U+0080 to U+009F are the C1 controls
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLowest = 0xA0;
    if (lead == 0xED) secondHighest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLowest = 0x90;
    if (lead == 0xF4) secondHighest = 0x8F;
  }
  if (length == 0 || bytes.size() < length) return 0;
  if (byte(1) < secondLowest || byte(1) > secondHighest) return 0;
  for (std::size_t index = 2; index < length; ++index) {
    if (byte(index) < 0x80 || byte(index) > 0xBF) return 0;
  }
  return IsInvisibleFormat(CodePoint(bytes.substr(0, length))) ? 0 : length;
}

template <const PassingBytes& passing>
void AppendUtf8(std::string& out, std::string_view utf8) {
  Stage stage(out);
  AppendEscaped<passing>(stage, utf8, kLongestEscape, [utf8](unsigned char byte, std::size_t index, char*& write) {
    const std::size_t length = PrintableUtf8Length(utf8.substr(index));
    if (length == 0) return WriteEscape(kByteEscapes, write, byte);
    write = std::copy_n(utf8.data() + index, length, write);
    return length;
  });
  stage.Flush();
}

}  // namespace

void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent) {
  if (bytes.empty()) return;
  indent = indent.substr(0, kLineStartBytes - 1);
  // A line feed and the indent of the line after it, stored whole: made in
  // two words (in registers, where bytes stored one by one and read back
  // whole would stall the first read).
  std::uint64_t lineStart[2] = {};
  for (std::size_t position = 0; position <= indent.size(); ++position) {
    const auto byte = static_cast<unsigned char>(position == 0 ? '\n' : indent[position - 1]);
    // The shift that puts a byte at `position` in the word's memory.
    const std::size_t shift = 8 * (std::endian::native == std::endian::little ? position % 8 : 7 - position % 8);
    lineStart[position / 8] |= std::uint64_t{byte} << shift;
  }
  const std::size_t lineStartLength = 1 + indent.size();
  Stage stage(out);
  stage.write = std::copy(indent.begin(), indent.end(), stage.write);
  const char* const text = bytes.data();
  AppendEscaped<kUnquotedBytes>(stage, bytes, kLineStartBytes,
                                [lineStart0 = lineStart[0], lineStart1 = lineStart[1], lineStartLength, text](
                                    unsigned char byte, std::size_t index, char*& write) {
                                  if (byte == '\n') {
                                    std::memcpy(write, &lineStart0, 8);
                                    std::memcpy(write + 8, &lineStart1, 8);
                                    write += lineStartLength;
                                    return std::size_t{1};
                                  }
                                  if (byte == '\t' && (index == 0 || text[index - 1] == '\n')) {
                                    *write++ = '\t';
                                    return std::size_t{1};
                                  }
                                  return WriteEscape(kByteEscapes, write, byte);
                                });
  // The last line feed starts no line: its indent is taken back; a text
  // without one gets it.
  if (bytes.back() == '\n') {
    stage.write -= indent.size();
  } else {
    stage.MakeRoom(1);
    *stage.write++ = '\n';
  }
  stage.Flush();
}

void AppendQuotedValue(std::string& out, std::string_view bytes) {
  Stage stage(out);
  *stage.write++ = '"';
  AppendEscaped<kQuotedBytes>(stage, bytes, kLongestEscape, [](unsigned char byte, std::size_t, char*& write) {
    return WriteEscape(kByteEscapes, write, byte);
  });
  stage.MakeRoom(1);
  *stage.write++ = '"';
  stage.Flush();
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  Stage stage(out);
  *stage.write++ = '"';
  AppendEscaped<kQuotedBytes>(stage, bytes, kLongestEscape, [](unsigned char byte, std::size_t, char*& write) {
    return WriteEscape(kJsonEscapes, write, byte);
  });
  stage.MakeRoom(1);
  *stage.write++ = '"';
  stage.Flush();
}

void AppendOneLine(std::string& out, std::string_view bytes) {
  Stage stage(out);
  AppendEscaped<kUnquotedBytes>(stage, bytes, kLongestEscape, [](unsigned char byte, std::size_t, char*& write) {
    return WriteEscape(kByteEscapes, write, byte);
  });
  stage.Flush();
}

std::string OneLine(std::string_view bytes) {
  std::string line;
  AppendOneLine(line, bytes);
  return line;
}

void AppendUtf8Line(std::string& out, std::string_view utf8) { AppendUtf8<kUnquotedBytes>(out, utf8); }

void AppendUtf8Word(std::string& out, std::string_view utf8) { AppendUtf8<kWordBytes>(out, utf8); }

}  // namespace qvanalyze
