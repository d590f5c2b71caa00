#include <gtest/gtest.h>

#include <string>

#include "platform/Bstr.h"
#include "platform/ComSupport.h"

namespace {

std::u16string Text(BSTR text) { return std::u16string(text, SysStringLen(text)); }

TEST(Bstr, HoldsTheCharactersWithTheirLengthAndATerminatingNul) {
  const CBstr copied(SysAllocString(u"h\u00E9llo"));
  EXPECT_EQ(Text(copied.Get()), u"h\u00E9llo");
  EXPECT_EQ(copied.Get()[5], u'\0');

  const CBstr part(SysAllocStringLen(u"abcdef", 3));
  EXPECT_EQ(Text(part.Get()), u"abc");
  EXPECT_EQ(part.Get()[3], u'\0');

  // The length, not a NUL, ends the text.
  const CBstr withNul(SysAllocStringLen(u"a\0b", 3));
  EXPECT_EQ(SysStringLen(withNul.Get()), 3u);
  EXPECT_EQ(Text(withNul.Get()), std::u16string(u"a\0b", 3));

  const CBstr blank(SysAllocStringLen(nullptr, 4));
  EXPECT_EQ(Text(blank.Get()), std::u16string(4, u'\0'));

  const CBstr empty(SysAllocString(u""));
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
}

TEST(Bstr, NullStandsForTheEmptyText) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, ConvertStringToBstrGoesThroughTheAnsiCodePage) {
  const CBstr converted(_com_util::ConvertStringToBSTR("a\xE2\x82\xAC\xFF"));
  EXPECT_EQ(Text(converted.Get()), u"a\u20AC\uFFFD");
  const CBstr empty(_com_util::ConvertStringToBSTR(""));
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
  EXPECT_EQ(_com_util::ConvertStringToBSTR(nullptr), nullptr);
}

}  // namespace
