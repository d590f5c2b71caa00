// A CInlineString keeps a short text inside the object, also when code that
// knows only CString writes into it, and moves to the heap when it outgrows
// the object.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/SharedMain.h"
#include "platform/CInlineString.h"
#include "tests/unit/CLibraryFormat.h"

namespace {

using test::Str;

template <typename Object>
bool InsideObject(const Object& object, const CString& text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(&object);
  const auto* characters = reinterpret_cast<const unsigned char*>(text.GetString());
  return characters >= begin && characters < begin + sizeof(Object);
}

// The formatters make room for the longest conversion before they write, so
// a string formatted into is given room to spare.
TEST(CInlineStringTest, ShortTextStaysInsideTheObject) {
  CInlineString<128> text;
  EXPECT_TRUE(InsideObject(text, text));
  EXPECT_EQ(Str(text), "");
  CString& asCString = text;
  const std::string full(128, 'f');
  asCString = full.c_str();
  EXPECT_EQ(Str(text), full);
  EXPECT_TRUE(InsideObject(text, text));
  asCString.Format("%s=%d", "x", -1);
  EXPECT_EQ(Str(text), "x=-1");
  asCString.Empty();
  EXPECT_EQ(Str(text), "");
  asCString.AppendFormat("%5.1f", 2.25);
  EXPECT_EQ(Str(text), "  2.2");
  EXPECT_TRUE(InsideObject(text, text));
}

TEST(CInlineStringTest, LongerTextMovesToTheHeapWhole) {
  CInlineString<8> text;
  text = "12345678";
  EXPECT_TRUE(InsideObject(text, text));
  text += "9";
  EXPECT_EQ(Str(text), "123456789");
  EXPECT_FALSE(InsideObject(text, text));
  text.AppendFormat("%s", std::string(500, 'x').c_str());
  EXPECT_EQ(Str(text), "123456789" + std::string(500, 'x'));
  text.Empty();
  text = "short";
  EXPECT_EQ(Str(text), "short");
}

TEST(CInlineStringTest, MovingOutCopiesTheCharacters) {
  CInlineString<32> text;
  text = "kept inside";
  CString moved(std::move(static_cast<CString&>(text)));
  EXPECT_EQ(Str(moved), "kept inside");
  EXPECT_FALSE(InsideObject(text, moved));
  CString assigned("before");
  assigned = std::move(static_cast<CString&>(text));
  EXPECT_EQ(Str(assigned), "kept inside");
  EXPECT_FALSE(InsideObject(text, assigned));
  // A heap string moved in is taken over, and freed with the object.
  CString heap(std::string(100, 'h').c_str());
  static_cast<CString&>(text) = std::move(heap);
  EXPECT_EQ(Str(text), std::string(100, 'h'));
}

// The host writes a status text into the CString it is given.
TEST(CInlineStringTest, TheHostsFormatterWritesInside) {
  CInlineString<128> status;
  GetFormatGroupManager()->fgFormatValue(status, kFormatGroupA11ReplyCode, 136.0, 0, kUnitNone);
  EXPECT_EQ(Str(status), "Registration Denied - unknown PDSN address");
  EXPECT_TRUE(InsideObject(status, status));
  GetFormatGroupManager()->fgFormatValue(status, kFormatGroupUpdateStatus, 1.0, 0, kUnitNone);
  EXPECT_EQ(Str(status), "Update Accepted");
  EXPECT_TRUE(InsideObject(status, status));
}

}  // namespace
