#include "analyzer/core/ByteEscaper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvanalyze {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

constexpr bool IsPrintableAscii(unsigned char byte) noexcept { return byte >= 0x20 && byte <= 0x7E; }

char* WriteHexEscape(char* write, unsigned char byte) noexcept {
  *write++ = '\\';
  *write++ = 'x';
  *write++ = kHexDigits[byte >> 4];
  *write++ = kHexDigits[byte & 0x0F];
  return write;
}

// Which bytes a form copies as they are: printable ASCII but the backslash,
// the double quote where the form quotes, and the blank where it separates
// words. Every other byte goes to the form's escape.
struct PassingBytes {
  bool quoteEscaped;
  bool blankEscaped;
  std::array<bool, 256> table;
};

constexpr PassingBytes MakePassingBytes(bool quoteEscaped, bool blankEscaped) {
  PassingBytes passing{quoteEscaped, blankEscaped, {}};
  for (unsigned byte = 0; byte < 256; ++byte) {
    passing.table[byte] = IsPrintableAscii(static_cast<unsigned char>(byte)) && byte != '\\' &&
                          !(quoteEscaped && byte == '"') && !(blankEscaped && byte == ' ');
  }
  return passing;
}

constexpr PassingBytes kUnquotedBytes = MakePassingBytes(false, false);
constexpr PassingBytes kQuotedBytes = MakePassingBytes(true, false);
constexpr PassingBytes kWordBytes = MakePassingBytes(false, true);

// What each byte becomes in a JSON string: 0 for itself, else the letter
// of its escape after the backslash ('u' for \u00XX).
constexpr auto kJsonEscapes = [] {
  std::array<char, 256> escapes{};
  for (unsigned byte = 0; byte < 256; ++byte) escapes[byte] = kQuotedBytes.table[byte] ? '\0' : 'u';
  escapes['\b'] = 'b';
  escapes['\f'] = 'f';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  return escapes;
}();

#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 16;

// One bit for each of the 16 bytes at `bytes` that does not pass: not
// printable ASCII (as signed bytes, above 0x1F and below 0x7F), a
// backslash, or a quote or a blank where the form escapes it.
template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i passes = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(block, _mm_set1_epi8(0x7F)));
  passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')), passes);
  if constexpr (passing.quoteEscaped) passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), passes);
  if constexpr (passing.blankEscaped) passes = _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), passes);
  return static_cast<unsigned>(_mm_movemask_epi8(passes)) ^ 0xFFFFu;
}
#else
constexpr std::size_t kBlockBytes = 1;

template <const PassingBytes& passing>
unsigned FailingBytes(const char* bytes) noexcept {
  return passing.table[static_cast<unsigned char>(*bytes)] ? 0u : 1u;
}
#endif

// Copies `bytes` to `out`: runs of passing bytes whole, found a block of
// bytes at a time, and at each byte that does not pass
// `escape(index, write)`, which writes at most `longestEscape` bytes of
// what stands for the bytes from there, moves `write` past them and returns
// how many bytes it took, one or more. The copy is staged in a buffer on
// the stack, each block copied whole before its first failing byte, and
// appended to `out` when full: one append per few kilobytes, not one per
// run and escape.
template <const PassingBytes& passing, typename Escape>
void AppendEscaped(std::string& out, std::string_view bytes, std::size_t longestEscape, Escape escape) {
  constexpr std::size_t kStageBytes = 4096;
  char stage[kStageBytes];
  char* write = stage;
  const std::size_t room = kBlockBytes + longestEscape;
  std::size_t index = 0;
  while (index < bytes.size()) {
    if (static_cast<std::size_t>(stage + kStageBytes - write) < room) {
      out.append(stage, static_cast<std::size_t>(write - stage));
      write = stage;
    }
    if (bytes.size() - index >= kBlockBytes) {
      const unsigned failing = FailingBytes<passing>(bytes.data() + index);
      std::memcpy(write, bytes.data() + index, kBlockBytes);
      if (failing == 0) {
        index += kBlockBytes;
        write += kBlockBytes;
        continue;
      }
      const auto passingRun = static_cast<std::size_t>(std::countr_zero(failing));
      index += passingRun;
      write += passingRun;
    } else if (passing.table[static_cast<unsigned char>(bytes[index])]) {
      *write++ = bytes[index++];
      continue;
    }
    index += escape(index, write);
  }
  out.append(stage, static_cast<std::size_t>(write - stage));
}

// The longest escapes: \u00XX in JSON; \xNN, or a UTF-8 sequence, elsewhere.
constexpr std::size_t kLongestJsonEscape = 6;
constexpr std::size_t kLongestByteEscape = 4;
// The host's indents are a few blanks; a longer one is cut to this.
constexpr std::size_t kLongestIndent = 256;

// The escape of the unquoted forms: a backslash doubled, anything else as
// \xNN.
std::size_t WriteByteEscape(char*& write, unsigned char byte) noexcept {
  if (byte == '\\') {
    *write++ = '\\';
    *write++ = '\\';
  } else {
    write = WriteHexEscape(write, byte);
  }
  return 1;
}

// The length of the well-formed UTF-8 sequence of a character from U+00A0
// up at the start of `bytes`, or 0 (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF).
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
  return length;
}

template <const PassingBytes& passing>
void AppendUtf8(std::string& out, std::string_view utf8) {
  AppendEscaped<passing>(out, utf8, kLongestByteEscape, [&](std::size_t index, char*& write) {
    const std::size_t length = PrintableUtf8Length(utf8.substr(index));
    if (length == 0) return WriteByteEscape(write, static_cast<unsigned char>(utf8[index]));
    write = std::copy_n(utf8.data() + index, length, write);
    return length;
  });
}

}  // namespace

void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent) {
  if (bytes.empty()) return;
  indent = indent.substr(0, kLongestIndent);
  out += indent;
  const std::size_t longestEscape = std::max(kLongestByteEscape, 1 + indent.size());
  AppendEscaped<kUnquotedBytes>(out, bytes, longestEscape, [&](std::size_t index, char*& write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte == '\n') {
      *write++ = '\n';
      if (index + 1 < bytes.size()) write = std::copy(indent.begin(), indent.end(), write);
      return std::size_t{1};
    }
    if (byte == '\t' && (index == 0 || bytes[index - 1] == '\n')) {
      *write++ = '\t';
      return std::size_t{1};
    }
    return WriteByteEscape(write, byte);
  });
  if (bytes.back() != '\n') out += '\n';
}

void AppendQuotedValue(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, kLongestByteEscape, [&](std::size_t index, char*& write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte != '"') return WriteByteEscape(write, byte);
    *write++ = '\\';
    *write++ = '"';
    return std::size_t{1};
  });
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped<kQuotedBytes>(out, bytes, kLongestJsonEscape, [&](std::size_t index, char*& write) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const char escape = kJsonEscapes[byte];
    *write++ = '\\';
    *write++ = escape;
    if (escape == 'u') {
      *write++ = '0';
      *write++ = '0';
      *write++ = kUpperHexDigits[byte >> 4];
      *write++ = kUpperHexDigits[byte & 0x0F];
    }
    return std::size_t{1};
  });
  out += '"';
}

void AppendOneLine(std::string& out, std::string_view bytes) {
  AppendEscaped<kUnquotedBytes>(out, bytes, kLongestByteEscape, [&](std::size_t index, char*& write) {
    return WriteByteEscape(write, static_cast<unsigned char>(bytes[index]));
  });
}

std::string OneLine(std::string_view bytes) {
  std::string line;
  AppendOneLine(line, bytes);
  return line;
}

void AppendUtf8Line(std::string& out, std::string_view utf8) { AppendUtf8<kUnquotedBytes>(out, utf8); }

void AppendUtf8Word(std::string& out, std::string_view utf8) { AppendUtf8<kWordBytes>(out, utf8); }

}  // namespace qvanalyze
