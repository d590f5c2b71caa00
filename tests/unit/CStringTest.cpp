#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/CString.h"

namespace {

std::string Str(const CString& text) { return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength())); }

TEST(CStringTest, StartsEmptyAndNulTerminated) {
  const CString text;
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(text.GetLength(), 0);
  EXPECT_STREQ(text.GetString(), "");
}

TEST(CStringTest, FormatReplacesAndAppendFormatAppends) {
  CString text("old");
  text.Format("%d-%s", 42, "x");
  EXPECT_EQ(Str(text), "42-x");
  text.AppendFormat(" %u %02x %x", 7u, 10u, 255u);
  EXPECT_EQ(Str(text), "42-x 7 0a ff");
  text += '!';
  text += " end";
  EXPECT_EQ(Str(text), "42-x 7 0a ff! end");
  EXPECT_EQ(text, "42-x 7 0a ff! end");
}

TEST(CStringTest, I64LengthModifierTakesSixtyFourBitArguments) {
  struct Case {
    const char* format;
    std::int64_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"%I64d", 1250999896491LL, "1250999896491"},
      {" %I64d (%s)", INT64_MIN, " -9223372036854775808 (s)"},
      {"%I64u", -1, "18446744073709551615"},
      {"%5I64d|", 42, "   42|"},
      {"100%% %I64d", 3, "100% 3"},
  };
  for (const Case& c : cases) {
    CString text;
    if (std::string(c.format).find("%s") != std::string::npos) {
      text.Format(c.format, static_cast<long long>(c.value), "s");
    } else {
      text.Format(c.format, static_cast<long long>(c.value));
    }
    EXPECT_EQ(Str(text), c.expected) << c.format;
  }
}

TEST(CStringTest, LongAppendsGrowWithoutLosingText) {
  CString text;
  std::string expected;
  for (int line = 0; line < 5000; ++line) {
    text.AppendFormat("line %d of the text\n", line);
    expected += "line " + std::to_string(line) + " of the text\n";
  }
  EXPECT_EQ(Str(text), expected);
  const std::string wide(10000, 'w');
  text.Format("%s", wide.c_str());
  EXPECT_EQ(Str(text), wide);
}

TEST(CStringTest, TruncateKeepsStorageAndEmptyReleasesIt) {
  CString text;
  text.AppendFormat("%s", "some text");
  const char* storage = text.GetString();
  text.Truncate(0);
  EXPECT_TRUE(text.IsEmpty());
  text += "again";
  EXPECT_EQ(text.GetString(), storage);
  text.Empty();
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_STREQ(text.GetString(), "");
}

TEST(CStringTest, AssigningTextReusesTheStorage) {
  CString text;
  text = "a first text that takes storage";
  const char* storage = text.GetString();
  text = "short";
  EXPECT_EQ(Str(text), "short");
  EXPECT_EQ(text.GetString(), storage);
  text = "";
  EXPECT_TRUE(text.IsEmpty());
  text = static_cast<const char*>(nullptr);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(text.GetString(), storage);
}

TEST(CStringTest, AssigningPartOfItselfKeepsThatPart) {
  CString text("prefix:kept");
  text = text.GetString() + 7;
  EXPECT_EQ(Str(text), "kept");
  text = text.GetString();
  EXPECT_EQ(Str(text), "kept");
}

TEST(CStringTest, CopiesAndMovesAreIndependent) {
  CString first("abc");
  CString second(first);
  second += "def";
  EXPECT_EQ(Str(first), "abc");
  EXPECT_EQ(Str(second), "abcdef");
  CString third(std::move(second));
  EXPECT_EQ(Str(third), "abcdef");
  first = third;
  EXPECT_EQ(first, third);
  first += first;
  EXPECT_EQ(Str(first), "abcdefabcdef");
}

}  // namespace
