// The analyzer's escaper in each of its forms: whole outputs for the bytes
// that matter, and every byte value alone, with blocks long enough for the
// block-at-a-time search on either side.
#include "analyzer/core/ByteEscaper.h"

#include <gtest/gtest.h>

#include <functional>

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
// whose UTF-8 form a terminal may obey, nor bytes that are not UTF-8.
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

}  // namespace
