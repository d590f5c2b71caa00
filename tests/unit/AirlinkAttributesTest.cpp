#include "decode/AirlinkAttributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/HostFakes.h"
#include "tests/support/DecoderHarness.h"

namespace {

using test::Call;
using test::Chars;
using test::Id;
using test::SinkCall;

struct AttributeResult {
  test::Decoded decoded;  // consumed: the value bytes
  bool known;
};

AttributeResult DecodeAttribute(std::uint8_t type, std::uint8_t vendorType, const std::vector<BYTE>& value,
                                std::uint16_t length, bool produceText = true) {
  bool known = false;
  test::Decoded decoded = test::DecodeBytes(
      value,
      [&](ByteReader reader, auto& out, const Protocol&) {
        known = DecodeAirlinkAttribute(reader, out, type, vendorType, length);
        return reader;
      },
      produceText);
  return AttributeResult{std::move(decoded), known};
}

// A value whose length field matches it.
AttributeResult DecodeWholeValue(std::uint8_t type, std::uint8_t vendorType, const std::vector<BYTE>& value,
                                 bool produceText = true) {
  return DecodeAttribute(type, vendorType, value, static_cast<std::uint16_t>(value.size() + 2), produceText);
}

struct AttributeCase {
  std::uint8_t type;
  std::uint8_t vendorType;
  std::vector<BYTE> value;
  std::string text;
  std::vector<SinkCall> calls;
};

const std::vector<BYTE> k258 = {0, 0, 1, 2};

std::vector<SinkCall> Reported(const char* name, std::int64_t value) {
  return {Call(Id(name), "AddUInt32", value)};
}

const std::string kBsidText =
    "BSID:  1250999896491 (0123456789AB),\nBreakup of BSID: SID: 291, NID: 17767, Cell Id: 2202, Sector: 3\n";

std::vector<SinkCall> BsidCalls(std::int64_t bsid, std::int64_t sid, std::int64_t nid, std::int64_t cellId,
                                std::int64_t sector) {
  return {Call(Id("ATTR_ID_CDMA_BSID"), "AddInt64", bsid), Call(Id("ATTR_ID_A11_SID"), "AddInt32", sid),
          Call(Id("ATTR_ID_A11_NID"), "AddInt32", nid), Call(Id("ATTR_ID_A11_CELL_ID"), "AddInt32", cellId),
          Call(Id("ATTR_ID_A11_SECTOR"), "AddInt8", sector)};
}

// Every catalogue row, by its name, its format and what reaches the sink.
std::vector<AttributeCase> EveryCatalogueRow() {
  return {
      {26, 9, {10, 1, 2, 3}, "Serving PCF: 10.1.2.3\n", {}},
      {26, 10, Chars("0123456789AB"), kBsidText, BsidCalls(1250999896491, 291, 17767, 2202, 3)},
      {26, 11, k258, "User Zone: 258\n", Reported("ATTR_ID_CDMA_USERZONE", 258)},
      {26, 12, k258, "Forward Mux Option: 258\n", {}},
      {26, 13, k258, "Reverse Mux Option: 258\n", {}},
      {26, 14, k258, "Forward Fundamental Rate: 258\n", {}},
      {26, 15, k258, "Reverse Fundamental Rate: 258\n", {}},
      {26, 16, k258, "Service Option: 258\n", Reported("ATTR_ID_A11_CDMA_SERVICE_OPTION", 258)},
      {26, 17, k258, "Forward Traffic Type: 258\n", {}},
      {26, 18, k258, "Reverse Traffic Type: 258\n", {}},
      {26, 19, k258, "Fundamental Frame Size: 258\n", {}},
      {26, 20, k258, "Forward Fundamental RC: 258\n", Reported("ATTR_ID_A11_CDMA_FOR_RC_FCH", 258)},
      {26, 21, k258, "Reverse Fundamental RC: 258\n", Reported("ATTR_ID_A11_CDMA_REV_RC_FCH", 258)},
      {26, 31, k258, "SDB Octet Count: 258\n", {}},
      {26, 32, k258, "SDB Octet Count: 258\n", {}},
      {26, 39, k258, "Airlink QOS: 258\n", Reported("ATTR_ID_CDMA_QOS", 258)},
      {26, 40, {0, 0, 0, 2}, "Airlink Record Type: 2\n", Reported("ATTR_ID_CDMA_A11_RECTYPE", 2)},
      {26, 41, k258, "PCF Session ID: 258\n", {}},
      {26, 42, k258, "Sequence Number: 258\n", Reported("ATTR_ID_CDMA_A11_SEQNUM", 258)},
      {26, 45, k258, "Mobile Orig/Term Indicator: 258\n", {}},
      {31, 0, Chars("001010123456789"), "MSID: 001010123456789\n", {}},
      {46, 0, {0, 0, 0, 0x78}, "Active Connection Time (sec): 120\n", Reported("ATTR_ID_CONN_DURATION", 120)},
  };
}

TEST(AirlinkAttributesTest, EveryCatalogueRowDecodesByItsFormat) {
  for (const AttributeCase& row : EveryCatalogueRow()) {
    SCOPED_TRACE(row.text);
    const AttributeResult result = DecodeWholeValue(row.type, row.vendorType, row.value);
    EXPECT_TRUE(result.known);
    EXPECT_EQ(result.decoded.consumed, row.value.size());
    EXPECT_EQ(result.decoded.text, row.text);
    EXPECT_EQ(result.decoded.calls, row.calls);
  }
}

TEST(AirlinkAttributesTest, WithoutTextEverySinkCallIsStillMade) {
  for (const AttributeCase& row : EveryCatalogueRow()) {
    SCOPED_TRACE(row.text);
    const AttributeResult result = DecodeWholeValue(row.type, row.vendorType, row.value, false);
    EXPECT_TRUE(result.known);
    EXPECT_EQ(result.decoded.text, "");
    EXPECT_EQ(result.decoded.calls, row.calls);
  }
}

TEST(AirlinkAttributesTest, StandardAttributesAreFoundWithVendorTypeZeroOnly) {
  ASSERT_NE(FindAirlinkAttribute<true>(46, 0), nullptr);
  EXPECT_STREQ(FindAirlinkAttribute<true>(46, 0)->name, "Active Connection Time (sec)");
  EXPECT_EQ(FindAirlinkAttribute<true>(0, 46), nullptr);
  EXPECT_EQ(FindAirlinkAttribute<true>(40, 26), nullptr);
  ASSERT_NE(FindAirlinkAttribute<true>(26, 10), nullptr);
  EXPECT_STREQ(FindAirlinkAttribute<true>(26, 10)->name, "BSID");
}

TEST(AirlinkAttributesTest, IntegerIsTheFirstFourValueBytesPaddedWithZeros) {
  struct Case {
    std::vector<BYTE> value;
    std::int64_t number;
  };
  const Case cases[] = {
      {{1, 2}, 16908288},
      {{}, 0},
      {{0, 0, 0, 2, 0xFF, 0xFF}, 2},
      {{0xFF, 0xFF, 0xFF, 0xFE}, 4294967294},
  };
  for (const Case& row : cases) {
    const AttributeResult result = DecodeWholeValue(26, 40, row.value);
    EXPECT_EQ(result.decoded.consumed, row.value.size());
    EXPECT_EQ(result.decoded.text, "Airlink Record Type: " + std::to_string(row.number) + "\n");
    EXPECT_EQ(result.decoded.calls, Reported("ATTR_ID_CDMA_A11_RECTYPE", row.number));
  }
}

TEST(AirlinkAttributesTest, BsidBreakdown) {
  struct Case {
    std::string bsid;
    std::string text;
    std::vector<SinkCall> calls;
  };
  const Case cases[] = {
      {"0123456789AB", kBsidText, BsidCalls(1250999896491, 291, 17767, 2202, 3)},
      {"0123456789ab",
       "BSID:  1250999896491 (0123456789ab),\nBreakup of BSID: SID: 291, NID: 17767, Cell Id: 2202, Sector: 3\n",
       BsidCalls(1250999896491, 291, 17767, 2202, 3)},
      // Missing characters count as zero digits; the text shows those present.
      {"0123", "BSID:  1249835483136 (0123),\nBreakup of BSID: SID: 291, NID: 0, Cell Id: 0, Sector: 0\n",
       BsidCalls(1249835483136, 291, 0, 0, 0)},
      // Characters after the twelfth are neither parsed nor shown.
      {"FFFF0000FFF2XYZ",
       "BSID:  281470681808882 (FFFF0000FFF2),\nBreakup of BSID: SID: 65535, NID: 0, Cell Id: 4095, Sector: 2\n",
       BsidCalls(281470681808882, 65535, 0, 4095, 2)},
      // A character that is not a hexadecimal digit counts 0.
      {"0G23456789AB",
       "BSID:  151488268715 (0G23456789AB),\nBreakup of BSID: SID: 35, NID: 17767, Cell Id: 2202, Sector: 3\n",
       BsidCalls(151488268715, 35, 17767, 2202, 3)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.bsid);
    const AttributeResult result = DecodeWholeValue(26, 10, Chars(row.bsid));
    EXPECT_EQ(result.decoded.text, row.text);
    EXPECT_EQ(result.decoded.calls, row.calls);
  }
}

TEST(AirlinkAttributesTest, TextEndsAtItsFirstZeroByte) {
  const AttributeResult result = DecodeWholeValue(31, 0, {'1', '2', 0, '3', '4'});
  EXPECT_EQ(result.decoded.text, "MSID: 12\n");
  EXPECT_EQ(result.decoded.consumed, 5u);
}

TEST(AirlinkAttributesTest, UnknownAttributeOrLengthBelowTwoProducesNothing) {
  struct Case {
    std::uint8_t type;
    std::uint8_t vendorType;
    std::uint16_t length;
  };
  const Case cases[] = {{26, 99, 6}, {26, 0, 6}, {0, 40, 6}, {26, 40, 1}, {26, 40, 0}, {46, 0, 1}};
  for (const Case& row : cases) {
    const AttributeResult result = DecodeAttribute(row.type, row.vendorType, {0, 0, 0, 2}, row.length);
    EXPECT_FALSE(result.known);
    EXPECT_EQ(result.decoded.consumed, 0u) << "the value is left where it is";
    EXPECT_EQ(result.decoded.text, "");
    EXPECT_TRUE(result.decoded.calls.empty());
  }
}

TEST(AirlinkAttributesTest, ValueIsCutToTheBytesThatHoldIt) {
  const AttributeResult integer = DecodeAttribute(26, 40, {1, 2}, 6);
  EXPECT_TRUE(integer.known);
  EXPECT_EQ(integer.decoded.consumed, 2u);
  EXPECT_EQ(integer.decoded.text, "Airlink Record Type: 16908288\n");

  const AttributeResult text = DecodeAttribute(31, 0, Chars("00101"), 17);
  EXPECT_EQ(text.decoded.consumed, 5u);
  EXPECT_EQ(text.decoded.text, "MSID: 00101\n");
}

TEST(AirlinkAttributesTest, ValuesCutAtEveryLength) {
  for (const AttributeCase& row : EveryCatalogueRow()) {
    test::ForEachCut(row.value, [&](std::span<const BYTE> cut) {
      const AttributeResult result = DecodeAttribute(row.type, row.vendorType, {cut.begin(), cut.end()},
                                                     static_cast<std::uint16_t>(row.value.size() + 2));
      EXPECT_TRUE(result.known);
      EXPECT_EQ(result.decoded.consumed, cut.size());
    });
  }
}

// Parses `field` from a block of exactly its characters and a terminating
// zero, so that a read past the terminator is seen.
template <typename Parse>
auto ParseField(const std::string& field, Parse parse) {
  const std::unique_ptr<char[]> copy(new char[field.size() + 1]);
  std::memcpy(copy.get(), field.c_str(), field.size() + 1);
  return parse(copy.get(), field.size());
}

TEST(AirlinkAttributesTest, ParseHexStaysInsideItsField) {
  struct Case {
    std::string field;
    std::int64_t value;
  };
  const Case cases[] = {
      {"0123", 0x0123},  {"ffff", 0xFFFF}, {"FfFf", 0xFFFF}, {"-123", -0x123}, {"+123", 0x123},
      {" 123", 0x123},   {"\t\n\v\f", 0},  {"   -", 0},       {"  -1", -1},     {"1G2z", 0x1020},
      {std::string("12\0\0", 4), 0x1200},  {"", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(ParseField(row.field, ParseHex32), row.value);
    EXPECT_EQ(ParseField(row.field, ParseHex64), row.value);
  }
}

TEST(AirlinkAttributesTest, ParseHexWrapsAtTheWidthOfItsResult) {
  EXPECT_EQ(ParseField("FFFFFFFF", ParseHex32), -1);
  EXPECT_EQ(ParseField("FFFFFFFF", ParseHex64), 0xFFFFFFFF);
  EXPECT_EQ(ParseField("123456789", ParseHex32), 0x23456789);
  EXPECT_EQ(ParseField("-80000000", ParseHex32), INT32_MIN);
  EXPECT_EQ(ParseField("FFFFFFFFFFFFFFFF", ParseHex64), -1);
  EXPECT_EQ(ParseField("10000000000000000", ParseHex64), 0);
}

}  // namespace
