// The analyzer's escaper in each of its forms: whole outputs for the bytes
// that matter, and every byte value alone, with blocks long enough for the
// block-at-a-time search on either side.
#include "analyzer/base/ByteEscaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using Form = std::function<void(std::string&, std::string_view)>;

struct Case {
  std::string bytes;
  std::string expected;
};

void ExpectForm(const Form& form, const std::vector<Case>& cases) {
  for (const Case& test : cases) {
    std::string out;
    form(out, test.bytes);
    EXPECT_EQ(out, test.expected) << testing::PrintToString(test.bytes);
  }
}

const std::string kBlock = "0123456789abcdef";  // one block of the search

TEST(ByteEscaperTest, IndentedTextStartsEveryLineWithTheIndentAndKeepsOnlyLeadingTabs) {
  ExpectForm([](std::string& out, std::string_view bytes) { qvanalyze::AppendIndentedText(out, bytes, "    "); },
             {
                 {"", ""},
                 {"one", "    one\n"},
                 {"one\ntwo\n", "    one\n    two\n"},
                 {"a\n\nFrame 2\n", "    a\n    \n    Frame 2\n"},
                 {"\tbanner\n\tx\ty\n", "    \tbanner\n    \tx\\x09y\n"},
                 {"back\\x41 \r\x1b\x7f\x80\xff", "    back\\\\x41 \\x0d\\x1b\\x7f\\x80\\xff\n"},
                 {kBlock + "\n" + kBlock + "\t" + kBlock, "    " + kBlock + "\n    " + kBlock + "\\x09" + kBlock + "\n"},
             });
}

TEST(ByteEscaperTest, QuotedValueStaysOnItsLineBetweenItsQuotes) {
  ExpectForm(qvanalyze::AppendQuotedValue, {
                                               {"", "\"\""},
                                               {"mn1@example.com", "\"mn1@example.com\""},
                                               {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
                                               {std::string("a\nb\tc\0", 6), "\"a\\x0ab\\x09c\\x00\""},
                                               {kBlock + "\"" + kBlock, "\"" + kBlock + "\\\"" + kBlock + "\""},
                                           });
}

// Every byte comes out as printable ASCII: the quote, the backslash and the
// control characters with a short form by it, the rest of the control
// characters, DEL and all beyond ASCII as \u00NN.
TEST(ByteEscaperTest, JsonStringsHoldOnlyPrintableAscii) {
  ExpectForm(qvanalyze::AppendJsonString, {
                                              {"A~ /", "\"A~ /\""},
                                              {"\"\\", "\"\\\"\\\\\""},
                                              {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
                                              {std::string(1, '\0') + "\x1b\x1f", "\"\\u0000\\u001B\\u001F\""},
                                              {"\x7f\x80\x9b\xe9\xff", "\"\\u007F\\u0080\\u009B\\u00E9\\u00FF\""},
                                              {kBlock + "\x01" + kBlock, "\"" + kBlock + "\\u0001" + kBlock + "\""},
                                          });
}

TEST(ByteEscaperTest, OneLineEscapesEverythingButPrintableAscii) {
  ExpectForm(qvanalyze::AppendOneLine, {
                                           {"file \"a b\".pcap", "file \"a b\".pcap"},
                                           {"C:\\x41\n\x1b[31m\xc3\xa9", "C:\\\\x41\\x0a\\x1b[31m\\xc3\\xa9"},
                                       });
}

// Log lines keep the characters of other scripts, but not the C1 controls,
// whose UTF-8 form a terminal may obey, nor invisible format characters
// (a right-to-left override would make a line read as another), nor bytes
// that are not UTF-8.
TEST(ByteEscaperTest, Utf8FormsKeepPrintableCharactersOnly) {
  ExpectForm(qvanalyze::AppendUtf8Line,
             {
                 {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
                 {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
                 {"csi \xc2\x9b" "2J", "csi \\xc2\\x9b2J"},
                 {"a\r\nb\\c\x01", "a\\x0d\\x0ab\\\\c\\x01"},
                 {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
                 {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
                 {"cut \xe2\x82", "cut \\xe2\\x82"},
                 {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
                 {"rlo \xe2\x80\xae" "cba", "rlo \\xe2\\x80\\xaecba"},
                 {"zwsp\xe2\x80\x8b bom\xef\xbb\xbf lsep\xe2\x80\xa8",
                  "zwsp\\xe2\\x80\\x8b bom\\xef\\xbb\\xbf lsep\\xe2\\x80\\xa8"},
             });
  ExpectForm(qvanalyze::AppendUtf8Word, {{"my origin\xc3\xa9", "my\\x20origin\xc3\xa9"}});
}

// No byte value reaches any form raw unless it is printable ASCII (or, in
// the indented text, the line feed and a leading tab).
TEST(ByteEscaperTest, EveryByteValueComesOutPrintable) {
  const Form forms[] = {
      [](std::string& out, std::string_view bytes) { qvanalyze::AppendIndentedText(out, bytes, "  "); },
      qvanalyze::AppendQuotedValue, qvanalyze::AppendJsonString, qvanalyze::AppendOneLine, qvanalyze::AppendUtf8Line,
      qvanalyze::AppendUtf8Word,
  };
  for (const Form& form : forms) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (const std::string& bytes : {std::string(1, static_cast<char>(byte)), kBlock + static_cast<char>(byte) + kBlock}) {
        std::string out;
        form(out, bytes);
        for (const char character : out) {
          EXPECT_TRUE((character >= 0x20 && character <= 0x7E) || character == '\n' || character == '\t')
              << "byte " << byte << ": " << out;
        }
      }
    }
  }
}

// The escapers copy in blocks and stage their output in a buffer of a few
// kilobytes: over texts longer than that, with every byte at every offset
// of a block, the whole comes out as the escapes of its bytes one by one.
TEST(ByteEscaperTest, LongTextsEscapeAsTheirBytesDoOneByOne) {
  std::string bytes;
  for (std::size_t index = 0; index < 20000; ++index) {
    bytes += static_cast<char>(index % 7 == 0 ? (index / 7) % 256 : 'a' + index % 26);
  }
  const auto unquoted = [](void (*append)(std::string&, std::string_view), std::string_view text) {
    std::string out;
    append(out, text);
    return out.substr(1, out.size() - 2);
  };
  for (const auto append : {&qvanalyze::AppendJsonString, &qvanalyze::AppendQuotedValue}) {
    std::string oneByOne;
    for (const char byte : bytes) oneByOne += unquoted(append, std::string_view(&byte, 1));
    EXPECT_EQ(unquoted(append, bytes), oneByOne);
  }
  // Indented text: a line feed ends its line and starts the next with the
  // indent, a tab stays only at a line's start, any other byte comes out as
  // it does on its own.
  std::string indented = "    ";
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const char byte = bytes[index];
    const bool lineStart = index == 0 || bytes[index - 1] == '\n';
    if (byte == '\n') {
      indented += index + 1 < bytes.size() ? "\n    " : "\n";
    } else if (byte == '\t') {
      indented += lineStart ? "\t" : "\\x09";
    } else {
      std::string alone;
      qvanalyze::AppendIndentedText(alone, std::string_view(&byte, 1), "");
      indented += alone.substr(0, alone.size() - 1);
    }
  }
  std::string whole;
  qvanalyze::AppendIndentedText(whole, bytes, "    ");
  EXPECT_EQ(whole, indented + "\n");
}

// --- The escapers against references written byte by byte ----------------
//
// The escapers search a window of bytes at a time (SSE2, or eight bytes to a
// word where SSE2 is missing) and copy runs whole; the references below
// follow the rules one byte at a time. They must agree on every input:
// random bytes of every length around the window at every alignment, and
// every byte value at every position.

bool IsPrintable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

std::string HexEscape(unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string ReferenceOneLine(std::string_view bytes) {
  std::string out;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '\\') out += "\\\\";
    else if (IsPrintable(byte)) out += character;
    else out += HexEscape(byte);
  }
  return out;
}

std::string ReferenceIndentedText(std::string_view bytes, std::string_view indent) {
  if (bytes.empty()) return "";
  std::string out(indent);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const char character = bytes[index];
    const bool lineStart = index == 0 || bytes[index - 1] == '\n';
    if (character == '\n') {
      out += '\n';
      if (index + 1 < bytes.size()) out += indent;
    } else if (character == '\t' && lineStart) {
      out += '\t';
    } else {
      out += ReferenceOneLine(std::string_view(&character, 1));
    }
  }
  if (bytes.back() != '\n') out += '\n';
  return out;
}

std::string ReferenceQuotedValue(std::string_view bytes) {
  std::string out = "\"";
  for (const char character : bytes) {
    if (character == '"') out += "\\\"";
    else out += ReferenceOneLine(std::string_view(&character, 1));
  }
  return out + "\"";
}

std::string ReferenceJsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsPrintable(byte)) {
          out += character;
        } else {
          char text[8];
          std::snprintf(text, sizeof text, "\\u%04X", byte);
          out += text;
        }
    }
  }
  return out + "\"";
}

// The length of the UTF-8 sequence at the start of `bytes` when it is well
// formed (RFC 3629) and encodes a printable character from U+00A0 up, else
// 0: decoded, then checked for the shortest form, surrogates and range.
std::size_t ReferencePrintableUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(bytes[index]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kShortest[length] || codePoint < 0xA0) return 0;
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return 0;
  // Invisible format characters: direction marks and overrides, zero-width
  // and separators, the byte order mark, interlinear annotation.
  const bool invisible = codePoint == 0x061C || (codePoint >= 0x200B && codePoint <= 0x200F) ||
                         (codePoint >= 0x2028 && codePoint <= 0x202E) ||
                         (codePoint >= 0x2060 && codePoint <= 0x206F) || codePoint == 0xFEFF ||
                         (codePoint >= 0xFFF9 && codePoint <= 0xFFFB);
  if (invisible) return 0;
  return length;
}

std::string ReferenceUtf8(std::string_view bytes, bool blankEscaped) {
  std::string out;
  for (std::size_t index = 0; index < bytes.size();) {
    const std::size_t length = ReferencePrintableUtf8(bytes.substr(index));
    if (length != 0) {
      out += bytes.substr(index, length);
      index += length;
    } else if (blankEscaped && bytes[index] == ' ') {
      out += "\\x20";
      ++index;
    } else {
      out += ReferenceOneLine(bytes.substr(index, 1));
      ++index;
    }
  }
  return out;
}

struct FormAndReference {
  const char* name;
  Form form;
  std::function<std::string(std::string_view)> reference;
};

const std::vector<FormAndReference>& EveryForm() {
  static const std::vector<FormAndReference> forms = {
      {"indented text",
       [](std::string& out, std::string_view bytes) { qvanalyze::AppendIndentedText(out, bytes, "    "); },
       [](std::string_view bytes) { return ReferenceIndentedText(bytes, "    "); }},
      {"indented text, no indent",
       [](std::string& out, std::string_view bytes) { qvanalyze::AppendIndentedText(out, bytes, ""); },
       [](std::string_view bytes) { return ReferenceIndentedText(bytes, ""); }},
      {"quoted value", qvanalyze::AppendQuotedValue, ReferenceQuotedValue},
      {"JSON string", qvanalyze::AppendJsonString, ReferenceJsonString},
      {"one line", qvanalyze::AppendOneLine, ReferenceOneLine},
      {"UTF-8 line", qvanalyze::AppendUtf8Line, [](std::string_view bytes) { return ReferenceUtf8(bytes, false); }},
      {"UTF-8 word", qvanalyze::AppendUtf8Word, [](std::string_view bytes) { return ReferenceUtf8(bytes, true); }},
  };
  return forms;
}

// Every form of `bytes` as the reference has it, after text already in the
// output (the escapers append).
void ExpectReferenceOutput(std::string_view bytes) {
  for (const FormAndReference& form : EveryForm()) {
    std::string out = "before";
    form.form(out, bytes);
    ASSERT_EQ(out, "before" + form.reference(bytes)) << form.name << ": " << testing::PrintToString(std::string(bytes));
  }
}

// Bytes as the output meets them: mostly printable text with line feeds,
// tabs, quotes and backslashes, UTF-8 sequences well formed or not, and
// any byte at all.
std::string RandomBytes(std::mt19937& random, std::size_t length) {
  static const std::vector<std::string> kPieces = {
      "a",  "Z",  " ",  "~",  "\n", "\t", "\\", "\"", "\x7f", "\x1b", std::string(1, '\0'),
      "\xc3\xa9", "\xc2\x9b", "\xc2\xa0", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xe0\x80\xaf",
      "\xf4\x90\x80\x80", "\xe2\x82",
  };
  std::uniform_int_distribution<int> choice(0, 3);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::string bytes;
  while (bytes.size() < length) {
    switch (choice(random)) {
      case 0: bytes += static_cast<char>(anyByte(random)); break;
      case 1: bytes += kPieces[piece(random)]; break;
      default: bytes += static_cast<char>(printable(random));
    }
  }
  bytes.resize(length);
  return bytes;
}

TEST(ByteEscaperTest, RandomBytesOfEveryLengthAndAlignmentEscapeAsTheReferenceHasIt) {
  std::mt19937 random(3344);
  constexpr std::size_t kAlignments = 16;
  std::string storage;
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
      storage = std::string(alignment, 'x') + RandomBytes(random, length);
      ExpectReferenceOutput(std::string_view(storage).substr(alignment));
    }
  }
}

// Each byte is told apart on its own, whatever its neighbours: every byte
// value at the first and last position of each word and block of a window,
// and a byte of each kind at every position, in a run of printable bytes
// and in a run of bytes that are all escaped, for lengths about the
// window's multiples (the last bytes go through a copy of their own).
TEST(ByteEscaperTest, EveryByteValueAtEveryPositionEscapesAsTheReferenceHasIt) {
  constexpr std::size_t kLengths[] = {1, 8, 9, 16, 17, 63, 64, 65, 130, 193};
  constexpr std::size_t kEdges[] = {0, 7, 8, 15, 16, 63, 64, 127, 128, 129, 192};
  const std::string kKinds = std::string("a \"\\~\x7f\x80\xc3\xff\t\n\r\x1f") + '\0';
  for (const std::size_t length : kLengths) {
    for (const char filler : {'a', '\x01'}) {
      for (std::size_t position = 0; position < length; ++position) {
        const bool edge = position + 1 == length ||
                          std::find(std::begin(kEdges), std::end(kEdges), position) != std::end(kEdges);
        for (unsigned value = 0; value < 256; ++value) {
          if (!edge && kKinds.find(static_cast<char>(value)) == std::string::npos) continue;
          std::string bytes(length, filler);
          bytes[position] = static_cast<char>(value);
          ExpectReferenceOutput(bytes);
        }
      }
    }
  }
}

}  // namespace

