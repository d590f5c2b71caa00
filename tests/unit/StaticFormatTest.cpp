// The compile-time formatter must write exactly what the C library writes:
// every format the decoders use, every flag, width, length and conversion it
// takes over the edge values of every argument type that fits them, and the
// byte dumps over every byte. What it refuses is checked when this file is
// compiled.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "platform/StaticFormat.h"
#include "tests/unit/CLibraryFormat.h"

namespace {

using static_format::FormatString;
using static_format::Formattable;
using test::CLibraryText;
using test::Str;

const char kPrefix[] = "before|";

// `Format` with `arguments` appended to a string holding `prefix`. Not
// inlined: each format is compiled once, into this function alone.
template <FormatString Format, typename... Arguments>
[[gnu::noinline]] std::string Appended(const char* prefix, const Arguments&... arguments) {
  CString text(prefix);
  AppendFormatted<Format>(text, arguments...);
  return Str(text);
}

void ExpectSame(const char* format, const std::string& expected, const std::string& afterPrefix,
                const std::string& fresh) {
  EXPECT_EQ(afterPrefix, kPrefix + expected) << "format \"" << format << "\"";
  EXPECT_EQ(fresh, expected) << "format \"" << format << "\"";
}

// Appends to a string holding kPrefix and to an empty one, and compares both
// with the C library.
template <FormatString Format, typename... Arguments>
void ExpectAsCLibrary(const Arguments&... arguments) {
  ExpectSame(Format.text, CLibraryText(Format.text, arguments...), Appended<Format>(kPrefix, arguments...),
             Appended<Format>("", arguments...));
}

using Byte = unsigned char;

TEST(StaticFormatTest, TheDecodersLinesAsTheCLibraryWritesThem) {
  ExpectAsCLibrary<"Lifetime: %u \n">(0u);
  ExpectAsCLibrary<"Lifetime: %u \n">(65535u);
  ExpectAsCLibrary<"Status: %s \n">("Registration Accepted");
  ExpectAsCLibrary<"Status: %s \n">("");
  for (const Byte octet : {Byte{0}, Byte{9}, Byte{10}, Byte{99}, Byte{100}, Byte{255}}) {
    ExpectAsCLibrary<"Home Address: %d.%d.%d.%d \n">(octet, Byte{0}, octet, Byte{255});
    ExpectAsCLibrary<"Home Agent: %d.%d.%d.%d \n">(Byte{192}, octet, Byte{1}, octet);
    ExpectAsCLibrary<"Care-of-Address: %d.%d.%d.%d \n">(octet, octet, octet, octet);
    ExpectAsCLibrary<"Care-of Address: %d.%d.%d.%d \n">(Byte{1}, Byte{22}, Byte{133}, octet);
    ExpectAsCLibrary<"%s: %d.%d.%d.%d\n">("Serving PCF", octet, Byte{2}, Byte{0}, octet);
    ExpectAsCLibrary<"3GPP2 Vendor ID: %02x %02x %02x %02x\n">(octet, Byte{0}, Byte{0x15}, Byte{0x9f});
    ExpectAsCLibrary<"Identification: %02x %02x %02x %02x %02x %02x %02x %02x\n">(
        octet, Byte{1}, Byte{0x0f}, Byte{0x10}, Byte{0x7f}, Byte{0x80}, Byte{0xfe}, octet);
  }
  // Addresses that come as int, from shifts of a 32-bit value.
  ExpectAsCLibrary<"%s: %d.%d.%d.%d\n">("Serving PCF", 192, 0, 2, 10);
  ExpectAsCLibrary<"%s: %u\n">("Active Connection Time (sec)", 120u);
  ExpectAsCLibrary<"%s: %u\n">("Airlink Record Type", 4294967295u);
  ExpectAsCLibrary<"%s: %s\n">("Service Option", "0x0021");
  ExpectAsCLibrary<"Protocol: %s\n">("Unstructured Byte Stream");
  ExpectAsCLibrary<"PCF Session Identifier: %lu\n">(0UL);
  ExpectAsCLibrary<"PCF Session Identifier: %lu\n">(4294967295UL);
  ExpectAsCLibrary<"PCF Session Identifier: %lu\n">(ULONG_MAX);
  ExpectAsCLibrary<"\nFormatted IMSI: %s\n">("001019876543210");
  ExpectAsCLibrary<"MN-NAI: %s\n">("mn1@example.com");
  ExpectAsCLibrary<"MN-FA Challenge: %s\n">("\x85\x9f");
  for (const long long bsid : {0LL, 17184166325074LL, 281474976710655LL, LLONG_MAX, LLONG_MIN}) {
    ExpectAsCLibrary<"%s:  %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n">(
        "BSID", bsid, "0FA100212B52", 4001L, 33L, 693L, 2);
  }
  ExpectAsCLibrary<"%s:  %I64d (%s),\nBreakup of BSID: SID: %ld, NID: %ld, Cell Id: %ld, Sector: %i\n">(
      "BSID", 1LL, "", LONG_MIN, LONG_MAX, -1L, INT_MIN);
  ExpectAsCLibrary<"100%% sure, %%d is not a directive%%">();
  ExpectAsCLibrary<"">();
  ExpectAsCLibrary<"%s">(static_cast<const char*>(nullptr));
}

// Formats built when this is compiled: "<%" flags width length conversion ">".
template <std::size_t Size>
struct Characters {
  char text[Size];
};

template <FormatString Flags, FormatString Width, FormatString Length, char Conversion>
consteval auto GridFormat() {
  constexpr std::size_t size = 2 + Flags.View().size() + Width.View().size() + Length.View().size() + 3;
  Characters<size> characters{};
  std::size_t at = 0;
  for (const char character : std::string_view("<%")) characters.text[at++] = character;
  for (const char character : Flags.View()) characters.text[at++] = character;
  for (const char character : Width.View()) characters.text[at++] = character;
  for (const char character : Length.View()) characters.text[at++] = character;
  characters.text[at++] = Conversion;
  characters.text[at++] = '>';
  characters.text[at] = '\0';
  return FormatString<size>(characters.text);
}

// Values at the edges of each argument type; each is passed as the type
// given, which promotion then widens as printf reads it.
template <typename Argument>
std::vector<Argument> EdgeValues() {
  const long long wide[] = {0,         1,          -1,        9,         10,        15,         16,
                            99,        100,        255,       256,       -255,      -128,       127,
                            32767,     -32768,     65535,     INT_MIN,   INT_MAX,   UINT32_MAX, INT64_MIN,
                            INT64_MAX, -1234567890123LL, 1250999896491LL};
  std::vector<Argument> values;
  for (const long long value : wide) values.push_back(static_cast<Argument>(value));
  return values;
}

// `value` as the argument of each of the format's conversions.
template <FormatString Format, typename Argument, std::size_t... Index>
void ExpectAsCLibraryForEach(Argument value, std::index_sequence<Index...> /*conversions*/) {
  ExpectAsCLibrary<Format>(((void)Index, value)...);
}

template <FormatString Format, typename... Arguments>
void ExpectEdgeValuesAsCLibrary() {
  using Conversions = std::make_index_sequence<static_format::kConversionPieces<Format>.size()>;
  (
      [] {
        for (const Arguments value : EdgeValues<Arguments>()) {
          ExpectAsCLibraryForEach<Format>(value, Conversions{});
          if (::testing::Test::HasFailure()) return;
        }
      }(),
      ...);
}

template <FormatString Format, FormatString Length>
void ExpectEveryTypeThatFits() {
  if constexpr (Length.View().empty()) {
    ExpectEdgeValuesAsCLibrary<Format, int, unsigned>();
  } else if constexpr (Length.View() == "l") {
    ExpectEdgeValuesAsCLibrary<Format, long, unsigned long>();
  } else {
    ExpectEdgeValuesAsCLibrary<Format, long long, unsigned long long>();
  }
  // An int fits only a conversion without a length modifier.
  static_assert(Formattable<Format, int> == Length.View().empty());
}

template <FormatString Flags, FormatString Width, FormatString Length>
void ExpectEveryConversion() {
  ExpectEveryTypeThatFits<GridFormat<Flags, Width, Length, 'd'>(), Length>();
  ExpectEveryTypeThatFits<GridFormat<Flags, Width, Length, 'u'>(), Length>();
  ExpectEveryTypeThatFits<GridFormat<Flags, Width, Length, 'x'>(), Length>();
  ExpectEveryTypeThatFits<GridFormat<Flags, Width, Length, 'X'>(), Length>();
}

template <FormatString Flags, FormatString Width>
void ExpectEveryLength() {
  ExpectEveryConversion<Flags, Width, "">();
  ExpectEveryConversion<Flags, Width, "l">();
  ExpectEveryConversion<Flags, Width, "I64">();
}

template <FormatString Flags>
void ExpectEveryWidth() {
  ExpectEveryLength<Flags, "">();
  ExpectEveryLength<Flags, "1">();
  ExpectEveryLength<Flags, "2">();
  ExpectEveryLength<Flags, "21">();
}

// Every flag, width, length and conversion, over the edge values of each
// argument type that fits. Spellings that parse alike (%i and %d, ll and
// I64, "-0" and "-") and the widest width are taken once each.
TEST(StaticFormatTest, EveryIntegerDirectiveMatchesOverEdgeValues) {
  ExpectEveryWidth<"">();
  ExpectEveryWidth<"-">();
  ExpectEveryWidth<"0">();
  ExpectEdgeValuesAsCLibrary<"<%i|%-0i|%0-5i>", int>();
  ExpectEdgeValuesAsCLibrary<"<%lli|%-05llu|%064llX>", long long>();
  ExpectEdgeValuesAsCLibrary<"<%64d|%-64u|%064x>", int, Byte>();
}

// Arguments narrower than int are written from their own type's range: each
// kind of conversion and padding over the edge values of each such type.
TEST(StaticFormatTest, NarrowArgumentsMatchOverEdgeValues) {
  ExpectEdgeValuesAsCLibrary<"<%d|%u|%x|%X>", Byte, signed char, short, unsigned short>();
  ExpectEdgeValuesAsCLibrary<"<%02x|%02X|%2x|%-2x>", Byte, signed char, short, unsigned short>();
  ExpectEdgeValuesAsCLibrary<"<%-5d|%05d|%5u|%03u>", Byte, signed char, short, unsigned short>();
}

TEST(StaticFormatTest, TextIsPaddedAsTheCLibraryPadsIt) {
  const std::string longer(70, 'w');
  for (const char* text : {"", "a", "no", "wide", longer.c_str()}) {
    ExpectAsCLibrary<"[%s]">(text);
    ExpectAsCLibrary<"[%1s|%2s|%10s]">(text, text, text);
    ExpectAsCLibrary<"[%-1s|%-2s|%-10s]">(text, text, text);
    ExpectAsCLibrary<"[%64s|%-64s]">(text, text);
  }
}

// Literals and texts of every length, so that each piece lies, for some
// lead, across each point where the string's storage grows.
TEST(StaticFormatTest, TextThatGrowsTheStorageStaysWhole) {
  for (std::size_t lead = 0; lead <= 300; ++lead) {
    const std::string text(lead, 'a');
    ExpectAsCLibrary<"%s%64d|%s|%-20x|%05u\n">(text.c_str(), INT_MIN, "yes", 0xBEEFu, 7u);
    ExpectAsCLibrary<"%s%%%02x%s">(text.c_str(), 255, text.c_str());
    ExpectAsCLibrary<"0123456789012345678901234567890123456789012345678901234567890123456789%s%I64d">(
        text.c_str(), static_cast<long long>(INT64_MIN));
    if (::testing::Test::HasFailure()) return;
  }
}

// Each byte through a dump's format, against one C library call per byte.
template <FormatString ByteFormat>
void ExpectDumpAsCLibrary() {
  std::vector<Byte> bytes;
  std::string expected = kPrefix;
  for (unsigned value = 0; value <= 0xFF; ++value) {
    bytes.push_back(static_cast<Byte>(value));
    expected += CLibraryText(ByteFormat.text, value);
  }
  CString dump(kPrefix);
  AppendEachByte<ByteFormat>(dump, bytes);
  EXPECT_EQ(Str(dump), expected) << "format \"" << ByteFormat.text << "\"";
  CString empty(kPrefix);
  AppendEachByte<ByteFormat>(empty, {});
  EXPECT_EQ(Str(empty), kPrefix);
}

TEST(StaticFormatTest, ByteDumpsAsTheCLibraryWritesEachByte) {
  ExpectDumpAsCLibrary<" %x ">();
  ExpectDumpAsCLibrary<"%x ">();
  ExpectDumpAsCLibrary<"%02x ">();
  ExpectDumpAsCLibrary<" %02x">();
  ExpectDumpAsCLibrary<"%02X:">();
  ExpectDumpAsCLibrary<"<%-3d>">();
  ExpectDumpAsCLibrary<"%05u%%">();
  ExpectDumpAsCLibrary<"%i">();
}

// What the formatter refuses does not compile: a format outside the
// supported ones, or arguments that do not fit their conversions.
static_assert(Formattable<"%d %u %x %X %i %ld %lu %lld %I64u %s %%", int, unsigned, Byte, int, short, long,
                          unsigned long, long long, unsigned long long, const char*>);
static_assert(Formattable<"%-5d|%05u|%-05x|%64s|%-64s", int, unsigned, unsigned, const char*, char*>);
static_assert(!Formattable<"%.2d", int>);
static_assert(!Formattable<"%+d", int>);
static_assert(!Formattable<"% d", int>);
static_assert(!Formattable<"%#x", unsigned>);
static_assert(!Formattable<"%*d", int, int>);
static_assert(!Formattable<"%65d", int>);
static_assert(!Formattable<"%hd", int>);
static_assert(!Formattable<"%hhu", unsigned>);
static_assert(!Formattable<"%zu", std::size_t>);
static_assert(!Formattable<"%c", int>);
static_assert(!Formattable<"%f", double>);
static_assert(!Formattable<"%p", void*>);
static_assert(!Formattable<"%5%">);
static_assert(!Formattable<"%05s", const char*>);
static_assert(!Formattable<"%ls", const wchar_t*>);
static_assert(!Formattable<"%d %", int>);
static_assert(!Formattable<"%u", long>);
static_assert(!Formattable<"%lu", unsigned>);
static_assert(!Formattable<"%I64u", std::uint32_t>);
static_assert(!Formattable<"%d", bool>);
static_assert(!Formattable<"%d", char>);
static_assert(!Formattable<"%d", double>);
static_assert(!Formattable<"%d", const char*>);
static_assert(!Formattable<"%s", int>);
static_assert(!Formattable<"%s", std::string>);
static_assert(!Formattable<"%u %u", unsigned>);
static_assert(!Formattable<"%u", unsigned, unsigned>);

}  // namespace
