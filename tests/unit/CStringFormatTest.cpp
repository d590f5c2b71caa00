// The fast formatting path must write exactly what the C library writes:
// every format it takes is compared with vsnprintf, and every format it
// declines must reach the C library unchanged through CString.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/FastFormat.h"
#include "tests/unit/CLibraryFormat.h"

namespace {

using test::CLibraryText;
using test::Str;

bool FastAppend(CString& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool handled = AppendFormatFast(out, format, args);
  va_end(args);
  return handled;
}

const char kPrefix[] = "before|";

struct Comparison {
  std::string format;
  std::string expected;    // the C library's text
  bool taken;              // the fast path took the format
  std::string fast;        // what the fast path appended to kPrefix
  std::string appended;    // what CString::AppendFormat appended to kPrefix
  std::string fresh;       // what CString::AppendFormat wrote into a new string
};

template <typename... Args>
Comparison Compare(const char* format, Args... args) {
  Comparison result{format, CLibraryText(format, args...), false, {}, {}, {}};
  CString fast(kPrefix);
  result.taken = FastAppend(fast, format, args...);
  result.fast = Str(fast);
  CString appended(kPrefix);
  appended.AppendFormat(format, args...);
  result.appended = Str(appended);
  CString fresh;
  fresh.AppendFormat(format, args...);
  result.fresh = Str(fresh);
  return result;
}

void ExpectTakenAndIdentical(const Comparison& c) {
  EXPECT_TRUE(c.taken) << "declined: \"" << c.format << "\"";
  EXPECT_EQ(c.fast, kPrefix + c.expected) << "format \"" << c.format << "\"";
  EXPECT_EQ(c.appended, kPrefix + c.expected) << "format \"" << c.format << "\"";
  EXPECT_EQ(c.fresh, c.expected) << "format \"" << c.format << "\"";
}

const std::string kLongText(1000, 'L');

TEST(CStringFormatTest, FastPathWritesWhatTheCLibraryWrites) {
  const Comparison cases[] = {
      Compare("plain literal text, no directive"),
      Compare(""),
      Compare("100%% sure, %%d is not a directive%%"),
      Compare("%d|%i|%u", 0, 0, 0u),
      Compare("%d %i", INT_MIN, INT_MIN),
      Compare("%d %i", INT_MAX, -1),
      Compare("%u %x %X", UINT32_MAX, UINT32_MAX, UINT32_MAX),
      Compare("%u", static_cast<unsigned>(-1)),
      Compare("%x", -1),
      Compare("%ld %lu %lx", LONG_MIN, ULONG_MAX, ULONG_MAX),
      Compare("%lld %llu %llX", LLONG_MIN, ULLONG_MAX, ULLONG_MAX),
      Compare("%I64d", INT64_MIN),
      Compare("%I64d|%I64u|%I64x", INT64_MAX, UINT64_MAX, UINT64_MAX),
      Compare("%I64d", static_cast<long long>(1250999896491LL)),
      Compare("%02x %02x %02x", 0, 255, 16),
      Compare("%x %x %x", 0, 10, 171),
      Compare("%5d|%-5d|%05d", 42, 42, 42),
      Compare("%05d|%-05d|%0-5d", -42, -42, -42),
      Compare("%3d|%03d|%2x", -12345, 12345, 0xABCDE),
      Compare("%064d|%-64u|%64x", INT_MIN, UINT32_MAX, 1u),
      Compare("%1d|%01d|%-1d", 0, 0, 0),
      Compare("%0d|%-d|%00005d", 7, 7, 7),
      Compare("%s", ""),
      Compare("[%s]", "yes"),
      Compare("%s", kLongText.c_str()),
      Compare("%10s|%-10s|%1s", "no", "no", "wide"),
      Compare("%-64s|%64s", "", "x"),
      // The decoders' lines.
      Compare("Home Address: %d.%d.%d.%d \n", 192, 168, 1, 1),
      Compare("Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n", 0, 1, 0x0f, 0x10, 0x7f, 0x80, 0xfe, 0xff),
      Compare("Lifetime: %u \n", 65535u),
      Compare("  Simultaneous Bindings: %s\n", "no"),
      Compare(" %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n",
              static_cast<long long>(1250999896491LL), "0123456789AB", 291L, 17767L, 2202L, 3),
      Compare("PCF Session Identifier: %lu\n", 4294967295UL),
      Compare("3GPP2 Vendor ID: %02x %02x %02x %02x\n", 0, 0, 0x15, 0x9f),
      Compare(" %x ", 0xab),
      Compare("%s: %u\n", "Active Connection Time (sec)", 120u),
  };
  for (const Comparison& c : cases) ExpectTakenAndIdentical(c);
}

// Every flag, width and length combination the fast path takes, over values
// at the edges of each argument type.
TEST(CStringFormatTest, EveryIntegerDirectiveMatchesOverEdgeValues) {
  const char* const flags[] = {"", "-", "0", "-0", "0-"};
  const char* const widths[] = {"", "1", "2", "5", "11", "20", "21", "64"};
  const char* const lengths[] = {"", "l", "ll", "I64"};
  const char conversions[] = {'d', 'i', 'u', 'x', 'X'};
  const long long values[] = {0,       1,       -1,       9,         10,        15,        16,      99,
                              100,     255,     -255,     INT_MIN,   INT_MAX,   UINT32_MAX, INT64_MIN,
                              INT64_MAX, -1234567890123LL, 1250999896491LL};
  for (const char* flag : flags) {
    for (const char* width : widths) {
      for (const char* length : lengths) {
        for (const char conversion : conversions) {
          const std::string format = std::string("<%") + flag + width + length + conversion + ">";
          const bool isSigned = conversion == 'd' || conversion == 'i';
          for (const long long value : values) {
            Comparison c;
            if (length[0] == '\0') {
              c = isSigned ? Compare(format.c_str(), static_cast<int>(value))
                           : Compare(format.c_str(), static_cast<unsigned>(value));
            } else if (length[1] == '\0') {
              c = isSigned ? Compare(format.c_str(), static_cast<long>(value))
                           : Compare(format.c_str(), static_cast<unsigned long>(value));
            } else {
              c = isSigned ? Compare(format.c_str(), value) : Compare(format.c_str(), static_cast<unsigned long long>(value));
            }
            ExpectTakenAndIdentical(c);
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

// The fast path writes in place: every kind of piece lies, for some lead,
// across each point where the string's storage grows, and literals and %s
// texts of every length around the one where copying changes method.
TEST(CStringFormatTest, TextThatGrowsTheStorageStaysWhole) {
  for (std::size_t lead = 0; lead <= 300; ++lead) {
    const std::string literal(lead, 'a');
    const std::string formats[] = {
        literal + "%64d|%s|%-20x|%05u\n",
        literal + literal + "%%%02x",
        "%s" + literal + "%I64d",
        literal + "%30s|%-30s.",
    };
    ExpectTakenAndIdentical(Compare(formats[0].c_str(), INT_MIN, "yes", 0xBEEFu, 7u));
    ExpectTakenAndIdentical(Compare(formats[1].c_str(), 255));
    ExpectTakenAndIdentical(Compare(formats[2].c_str(), literal.c_str(), static_cast<long long>(INT64_MIN)));
    ExpectTakenAndIdentical(Compare(formats[3].c_str(), "ab", "cd"));
    if (::testing::Test::HasFailure()) return;
  }
}

// Formats outside the fast path are declined without touching the string and
// come out of CString exactly as the C library writes them.
TEST(CStringFormatTest, DeclinedFormatsGoToTheCLibraryUnchanged) {
  const std::string longLiteral(600, 'z');
  const std::string lateDecline = longLiteral + "%d then %.2f";
  const Comparison cases[] = {
      Compare("%.3d", 5),
      Compare("%+d", 5),
      Compare("% d", 5),
      Compare("%#x", 255),
      Compare("%*d", 6, 5),
      Compare("%65d", 5),
#if !defined(_WIN32)
      // A width past INT_MAX: the Windows C library's formatter exhausts its stack on it.
      Compare("%100000000000d", 5),
#endif
      Compare("%hd", 70000),
      Compare("%hhu", 300),
      Compare("%zu", static_cast<std::size_t>(9)),
      Compare("%c", 'q'),
      Compare("%f", 1.5),
      Compare("%5.1s", "abc"),
      Compare("%05s", "ab"),
      Compare("%ls", L"w"),
      Compare("%s", static_cast<const char*>(nullptr)),
      Compare("%5%"),
      Compare("%d and %p", 1, static_cast<void*>(nullptr)),
      Compare(lateDecline.c_str(), 1, 2.25),
  };
  for (const Comparison& c : cases) {
    EXPECT_FALSE(c.taken) << "taken: \"" << c.format << "\"";
    EXPECT_EQ(c.fast, kPrefix) << "a declined format changed the string: \"" << c.format << "\"";
    EXPECT_EQ(c.appended, kPrefix + c.expected) << "format \"" << c.format << "\"";
    EXPECT_EQ(c.fresh, c.expected) << "format \"" << c.format << "\"";
  }
}

TEST(CStringFormatTest, FormatReplacesWhatWasThere) {
  CString text(kLongText.c_str());
  text.Format("%s=%d", "x", -1);
  EXPECT_EQ(Str(text), "x=-1");
  text.Format("%5.1f", 2.25);
  EXPECT_EQ(Str(text), "  2.2");
}

}  // namespace
