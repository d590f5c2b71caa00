#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace {

TEST(Win32, lstrcpynACopiesAtMostOneLessThanTheCapacityAndTerminates) {
  struct Case {
    int maxLength;
    const char* expected;
  };
  const Case cases[] = {{10, "hello"}, {6, "hello"}, {5, "hell"}, {2, "h"}, {1, ""}};
  for (const Case& copy : cases) {
    SCOPED_TRACE(copy.maxLength);
    char buffer[12];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(lstrcpynA(buffer, "hello", copy.maxLength), buffer);
    EXPECT_STREQ(buffer, copy.expected);
    // Nothing is written past the terminating NUL.
    EXPECT_EQ(buffer[std::strlen(copy.expected) + 1], 'x');
  }
}

TEST(Win32, lstrcpynAWritesNothingWithoutCapacityAndRefusesNullPointers) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(lstrcpynA(buffer, "hello", 0), buffer);
  EXPECT_EQ(lstrcpynA(buffer, "hello", -3), buffer);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
  EXPECT_EQ(lstrcpynA(nullptr, "hello", 4), nullptr);
  EXPECT_EQ(lstrcpynA(buffer, nullptr, 4), nullptr);
}

TEST(Win32, lstrlenACountsUpToTheNulAndTakesNullAsEmpty) {
  EXPECT_EQ(lstrlenA("hello"), 5);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

// Two pages: the first readable, the second not.
class PagePair {
 public:
  PagePair() : pageSize_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    base_ = static_cast<unsigned char*>(
        mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + pageSize_, pageSize_, PROT_NONE);
  }
  PagePair(const PagePair&) = delete;
  PagePair& operator=(const PagePair&) = delete;
  ~PagePair() { munmap(base_, 2 * pageSize_); }
  const unsigned char* Readable() const { return base_; }
  const unsigned char* Unreadable() const { return base_ + pageSize_; }
  std::size_t PageSize() const { return pageSize_; }

 private:
  std::size_t pageSize_;
  unsigned char* base_;
};

TEST(Win32, IsBadReadPtrTellsWhetherTheMemoryCanBeRead) {
  const PagePair pages;
  const int local = 7;
  const auto heap = std::make_unique<char[]>(64);
  EXPECT_EQ(IsBadReadPtr(&local, sizeof local), FALSE);
  EXPECT_EQ(IsBadReadPtr(heap.get(), 64), FALSE);
  EXPECT_EQ(IsBadReadPtr(pages.Readable(), pages.PageSize()), FALSE);
  EXPECT_EQ(IsBadReadPtr(pages.Unreadable(), 4), TRUE);
  // A range that runs from a readable page into an unreadable one.
  EXPECT_EQ(IsBadReadPtr(pages.Unreadable() - 2, 4), TRUE);
  EXPECT_EQ(IsBadReadPtr(pages.Unreadable() - 4, 4), FALSE);
  EXPECT_EQ(IsBadReadPtr(nullptr, 4), TRUE);
  EXPECT_EQ(IsBadReadPtr(nullptr, 0), FALSE);
  EXPECT_EQ(IsBadReadPtr(pages.Unreadable(), 0), FALSE);
  // A range that wraps around the end of the address space.
  EXPECT_EQ(IsBadReadPtr(pages.Readable(), ~UINT_PTR{0}), TRUE);
}

TEST(Win32, IsBadReadPtrSeesMemoryThatIsGone) {
  const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* page = mmap(nullptr, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_EQ(IsBadReadPtr(page, 8), FALSE);
  munmap(page, pageSize);
  EXPECT_EQ(IsBadReadPtr(page, 8), TRUE);
}

std::u16string Converted(const std::string& bytes) {
  const int sourceBytes = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), sourceBytes, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(needed), u'?');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes.data(), sourceBytes, out.data(), needed), needed);
  return out;
}

TEST(Win32, MultiByteToWideCharDecodesUtf8AndReplacesEveryIllFormedPart) {
  struct Case {
    const char* description;
    std::string bytes;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes as a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"lead byte cut off by the end", "a\xC3", u"a\uFFFD"},
      {"three-byte lead cut off by an ASCII byte", "\xE2\x82" "A", u"\uFFFDA"},
      {"overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes never used", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& conversion : cases) {
    SCOPED_TRACE(conversion.description);
    EXPECT_EQ(Converted(conversion.bytes), conversion.expected);
  }
}

TEST(Win32, MultiByteToWideCharCountsTheNulOfATerminatedTextAndRefusesTooSmallBuffers) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC!", -1, nullptr, 0), 3);
  char16_t out[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE2\x82\xAC!", -1, out, 3), 3);
  EXPECT_EQ(std::u16string(out, 3), std::u16string(u"\u20AC!\0", 3));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 3), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 3), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, out, 3), 0);
}

}  // namespace
