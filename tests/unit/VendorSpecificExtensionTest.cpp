#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/HostFakes.h"
#include "tests/support/DecoderHarness.h"

namespace {

using test::Call;
using test::Chars;
using test::Concat;
using test::Id;
using test::SinkCall;

const std::string kHeading =
    "*** Vendor/Organization Specific Extension ***\n"
    "3GPP2 Vendor ID: 00 00 15 9f\n";

// A type-38 extension whose Length covers the application data.
std::vector<BYTE> Extension(std::uint8_t applicationType, std::uint8_t subType, const std::vector<BYTE>& data) {
  const std::size_t length = 6 + data.size();
  return Concat({38, 0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 0x00, 0x00, 0x15, 0x9F,
                 applicationType, subType},
                data);
}

std::vector<BYTE> Accounting(const std::vector<BYTE>& records) { return Extension(1, 1, records); }

test::Decoded Decode(std::span<const BYTE> area, bool produceText = true) {
  return test::DecodeBytes(area, QV_TEST_DECODER(DecodeVendorSpecificExtension), produceText);
}

// RADIUS attribute 26 holding the given sub-attributes.
std::vector<BYTE> VendorSpecific(const std::vector<BYTE>& subAttributes) {
  return Concat({26, static_cast<BYTE>(6 + subAttributes.size()), 0x00, 0x00, 0x15, 0x9F}, subAttributes);
}

// RADIUS attribute 26 whose Length says `length`, whatever it holds.
std::vector<BYTE> VendorSpecificOfLength(std::uint8_t length, const std::vector<BYTE>& subAttributes) {
  return Concat({26, length, 0x00, 0x00, 0x15, 0x9F}, subAttributes);
}

const std::vector<BYTE> kRecordType2 = {40, 6, 0, 0, 0, 2};
const std::vector<BYTE> kSequenceNumber7 = {42, 6, 0, 0, 0, 7};
const std::vector<BYTE> kConnectionTime120 = {46, 6, 0, 0, 0, 0x78};
const std::vector<BYTE> kUnknownSubAttribute = {99, 6, 0, 0, 0, 1};

SinkCall RecordType(std::int64_t value) { return Call(Id("ATTR_ID_CDMA_A11_RECTYPE"), "AddUInt32", value); }
SinkCall SequenceNumber(std::int64_t value) { return Call(Id("ATTR_ID_CDMA_A11_SEQNUM"), "AddUInt32", value); }
SinkCall ConnectionTime(std::int64_t value) { return Call(Id("ATTR_ID_CONN_DURATION"), "AddUInt32", value); }

// The bytes of the next extension in the area, which the decoder must not touch.
const std::vector<BYTE> kNextExtension = {32, 4, 0xAA, 0xBB, 0xCC, 0xDD};

TEST(VendorSpecificExtensionTest, AccountingContainerOfEighteenBytes) {
  const std::vector<BYTE> records = Concat(VendorSpecific(kRecordType2), kConnectionTime120);
  ASSERT_EQ(records.size(), 18u);
  const test::Decoded decoded = Decode(Concat(Accounting(records), kNextExtension));
  EXPECT_EQ(decoded.text, kHeading +
                              "Accounting\n"
                              "Airlink Record Type: 2\n"
                              "Active Connection Time (sec): 120\n"
                              "\n");
  EXPECT_EQ(decoded.calls, (std::vector<SinkCall>{RecordType(2), ConnectionTime(120)}));
  EXPECT_EQ(decoded.consumed, 28u);

  const test::Decoded silent = Decode(Concat(Accounting(records), kNextExtension), false);
  EXPECT_EQ(silent.text, "");
  EXPECT_EQ(silent.calls, decoded.calls);
  EXPECT_EQ(silent.consumed, 28u);
}

// The accounting walk over the records of one container: what is shown after
// "Accounting\n" and what is reported. The extension's end never depends on it.
struct WalkCase {
  const char* what;
  std::vector<BYTE> records;
  std::string shown;
  std::vector<SinkCall> calls;
};

std::vector<WalkCase> WalkCases() {
  const std::string recordType = "Airlink Record Type: 2\n";
  const std::string connectionTime = "Active Connection Time (sec): 120\n";
  return {
      {"two known sub-attributes", VendorSpecific(Concat(kRecordType2, kSequenceNumber7)),
       recordType + "Sequence Number: 7\n", {RecordType(2), SequenceNumber(7)}},
      {"an unknown first sub-attribute ends the walk",
       Concat(VendorSpecific(Concat(kUnknownSubAttribute, kRecordType2)), kConnectionTime120), "", {}},
      {"an unknown later sub-attribute ends the walk",
       Concat(VendorSpecific(Concat(kRecordType2, kUnknownSubAttribute)), kConnectionTime120), recordType,
       {RecordType(2)}},
      {"another attribute type is skipped", Concat({1, 6, 0xDE, 0xAD, 0xBE, 0xEF}, kConnectionTime120),
       connectionTime, {ConnectionTime(120)}},
      {"an MSID attribute", {31, 7, '1', '2', '3', '4', '5'}, "MSID: 12345\n", {}},
      {"an attribute of length 0 ends the walk", Concat(Concat(kConnectionTime120, {1, 0}), kConnectionTime120),
       connectionTime, {ConnectionTime(120)}},
      {"an attribute of length 1 ends the walk", Concat(Concat(kConnectionTime120, {1, 1}), kConnectionTime120),
       connectionTime, {ConnectionTime(120)}},
      {"a standard attribute of length 1 ends the walk", Concat({46, 1, 0, 0, 0, 0x78}, kConnectionTime120), "", {}},
      {"a vendor-specific attribute of length 0 ends the walk", Concat({26, 0}, kConnectionTime120), "", {}},
      {"a sub-attribute of length 0 ends the walk",
       Concat(VendorSpecific(Concat(kRecordType2, {40, 0, 0, 0})), kConnectionTime120), recordType,
       {RecordType(2)}},
      {"a sub-attribute of length 1 ends the walk",
       Concat(VendorSpecific(Concat({40, 1, 0, 0}, kRecordType2)), kConnectionTime120), "", {}},
      // Sub-attributes are read with their own vendor lengths, inside the
      // container; when they add up to more than their attribute holds, the
      // walk ends after the last of them.
      {"Length 14, two sub-attributes of 6: both decoded, then the walk ends",
       Concat(VendorSpecificOfLength(14, Concat({40, 6, 0, 0, 0, 1}, {42, 6, 0, 0, 0, 2})), kConnectionTime120),
       "Airlink Record Type: 1\nSequence Number: 2\n", {RecordType(1), SequenceNumber(2)}},
      {"Length 10, one sub-attribute of 6: decoded, then the walk ends",
       Concat(VendorSpecificOfLength(10, {40, 6, 0, 0, 0, 1}), kConnectionTime120), "Airlink Record Type: 1\n",
       {RecordType(1)}},
      {"Length 8, one sub-attribute of 6: decoded, then the walk ends",
       Concat(VendorSpecificOfLength(8, {11, 6, 0, 0, 0, 6}), kConnectionTime120), "User Zone: 6\n",
       {Call(Id("ATTR_ID_CDMA_USERZONE"), "AddUInt32", 6)}},
      {"Length 6, the sub-attribute after the vendor identifier: decoded, then the walk ends",
       Concat(VendorSpecificOfLength(6, {40, 6, 0, 0, 0, 1}), kConnectionTime120), "Airlink Record Type: 1\n",
       {RecordType(1)}},
      {"Length 2, the vendor identifier and sub-attribute after the header: decoded, then the walk ends",
       Concat(VendorSpecificOfLength(2, {40, 6, 0, 0, 0, 1}), kConnectionTime120), "Airlink Record Type: 1\n",
       {RecordType(1)}},
      {"Length 6, an unknown sub-attribute after the vendor identifier ends the walk",
       Concat(VendorSpecificOfLength(6, {}), kConnectionTime120), "", {}},
      {"a sub-attribute header past its attribute is read from the container",
       Concat(VendorSpecificOfLength(7, {40}), kConnectionTime120), "Airlink Record Type: 100663296\n",
       {RecordType(0x06000000)}},
      {"a sub-attribute reaching past the container is cut to it and ends the walk",
       Concat(VendorSpecificOfLength(12, {10, 14, '0', '1', '2', '3'}), Chars("456789")),
       "BSID:  1250999896320 (0123456789),\nBreakup of BSID: SID: 291, NID: 17767, Cell Id: 2192, Sector: 0\n",
       {Call(Id("ATTR_ID_CDMA_BSID"), "AddInt64", 1250999896320), Call(Id("ATTR_ID_A11_SID"), "AddInt32", 291),
        Call(Id("ATTR_ID_A11_NID"), "AddInt32", 17767), Call(Id("ATTR_ID_A11_CELL_ID"), "AddInt32", 2192),
        Call(Id("ATTR_ID_A11_SECTOR"), "AddInt8", 0)}},
      {"an attribute reaching past the container is cut to it", Concat(kConnectionTime120, {31, 20, '0', '0', '1'}),
       connectionTime + "MSID: 001\n", {ConnectionTime(120)}},
      {"a vendor-specific attribute reaching past the container", {26, 30, 0x00, 0x00, 0x15, 0x9F, 40, 6, 0, 0},
       "Airlink Record Type: 0\n", {RecordType(0)}},
      {"a header cut by the container ends the walk", Concat(kConnectionTime120, {46}), connectionTime,
       {ConnectionTime(120)}},
  };
}

TEST(VendorSpecificExtensionTest, AccountingWalk) {
  for (const WalkCase& row : WalkCases()) {
    SCOPED_TRACE(row.what);
    const std::vector<BYTE> extension = Accounting(row.records);
    const test::Decoded decoded = Decode(Concat(extension, Chars("ZZZZZZZZZZZZZZZZZZZZ")));
    EXPECT_EQ(decoded.text, kHeading + "Accounting\n" + row.shown + "\n");
    EXPECT_EQ(decoded.calls, row.calls);
    EXPECT_EQ(decoded.consumed, extension.size()) << "the chain walk goes on after the extension";
  }
}

TEST(VendorSpecificExtensionTest, AccountingRecordsCalledDirectly) {
  const std::vector<BYTE> records = Concat(VendorSpecific(kRecordType2), kConnectionTime120);
  const test::Decoded decoded = test::DecodeBytes(Concat({1}, records), QV_TEST_DECODER(DecodeAccountingRecords));
  EXPECT_EQ(decoded.text, "Accounting\nAirlink Record Type: 2\nActive Connection Time (sec): 120\n");
  EXPECT_EQ(decoded.calls, (std::vector<SinkCall>{RecordType(2), ConnectionTime(120)}));
}

TEST(VendorSpecificExtensionTest, ApplicationTypes) {
  struct Case {
    const char* what;
    std::vector<BYTE> extension;
    std::string shown;
    std::vector<SinkCall> calls;
  };
  const SinkCall panid1 = Call(Id("ATTR_ID_A11_PANID"), "AddUInt32", 1);
  const SinkCall canid2 = Call(Id("ATTR_ID_A11_CANID"), "AddUInt32", 2);
  const Case cases[] = {
      {"accounting in another form", Extension(1, 2, kConnectionTime120), "Accounting\n", {}},
      {"mobility event", Extension(2, 1, {}), "Mobility Event\n",
       {Call(Id("ATTR_ID_MOB_EVENT_INDICATOR"), "AddInt8", 1)}},
      {"data available", Extension(3, 0, {7, 7}), "Data Available\n", {}},
      {"identifiers, Length 14", Extension(4, 1, {0, 0, 0, 1, 0, 0, 0, 2}), "Access Network Identifiers\n",
       {panid1, canid2}},
      {"identifiers, Length 10", Extension(4, 1, {0, 0, 0, 1}), "Access Network Identifiers\n", {panid1}},
      {"identifiers, Length 11", Extension(4, 1, {0, 0, 0, 1, 9}), "Access Network Identifiers\n", {panid1}},
      {"identifiers, Length 13", Extension(4, 1, {0, 0, 0, 1, 9, 9, 9}), "Access Network Identifiers\n", {panid1}},
      {"identifiers, PANID 0 and CANID 5", Extension(4, 1, {0, 0, 0, 0, 0, 0, 0, 5}),
       "Access Network Identifiers\n", {Call(Id("ATTR_ID_A11_CANID"), "AddUInt32", 5)}},
      {"identifiers in another form", Extension(4, 2, {0, 0, 0, 1, 0, 0, 0, 2}), "Access Network Identifiers\n",
       {}},
      {"another application type", Extension(5, 1, {0, 0, 0, 1}), "", {}},
      {"application type 0", Extension(0, 1, {}), "", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const test::Decoded decoded = Decode(Concat(row.extension, {0, 0, 0, 9, 0, 0, 0, 9}));
    EXPECT_EQ(decoded.text, kHeading + row.shown + "\n");
    EXPECT_EQ(decoded.calls, row.calls);
    EXPECT_EQ(decoded.consumed, row.extension.size());

    const test::Decoded silent = Decode(Concat(row.extension, {0, 0, 0, 9}), false);
    EXPECT_EQ(silent.text, "");
    EXPECT_EQ(silent.calls, row.calls);
  }
}

TEST(VendorSpecificExtensionTest, LengthIsCutToTheArea) {
  std::vector<BYTE> area = Extension(4, 1, {0, 0, 0, 1, 0, 0});
  area[2] = 0x01;  // Length 264, far past the area's 16 bytes
  const test::Decoded decoded = Decode(area);
  EXPECT_EQ(decoded.consumed, area.size());
  EXPECT_EQ(decoded.calls, (std::vector<SinkCall>{Call(Id("ATTR_ID_A11_PANID"), "AddUInt32", 1)}));

  const std::vector<BYTE> records = Concat(kConnectionTime120, {31, 20, '0', '0', '1'});
  std::vector<BYTE> cutAccounting = Accounting(records);
  cutAccounting[3] = 200;
  EXPECT_EQ(Decode(cutAccounting).text,
            kHeading + "Accounting\nActive Connection Time (sec): 120\nMSID: 001\n\n");
}

// Shorter than its ten fixed bytes, or with a Length below 6: the heading
// lines whose bytes lie inside the extension, no application data.
TEST(VendorSpecificExtensionTest, ShortExtensions) {
  struct Case {
    std::vector<BYTE> area;
    std::string text;
    std::size_t next;
  };
  const std::string banner = "*** Vendor/Organization Specific Extension ***\n";
  const std::vector<BYTE> afterLength = {0x00, 0x00, 0x15, 0x9F, 2, 1, 9, 9};
  const Case cases[] = {
      {{38}, banner + "\n", 1},
      {{38, 0, 0}, banner + "\n", 3},
      {Concat({38, 0, 0, 0}, afterLength), banner + "\n", 4},
      {Concat({38, 0, 0, 2}, afterLength), banner + "\n", 6},
      {Concat({38, 0, 0, 4}, afterLength), kHeading + "\n", 8},
      {Concat({38, 0, 0, 5}, afterLength), kHeading + "\n", 9},
      {{38, 0, 0, 6, 0x00, 0x00, 0x15, 0x9F, 2}, kHeading + "\n", 9},
      {Concat({38, 0, 0, 6}, afterLength), kHeading + "Mobility Event\n\n", 10},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.area.size());
    const test::Decoded decoded = Decode(row.area);
    EXPECT_EQ(decoded.text, row.text);
    EXPECT_EQ(decoded.consumed, row.next);
    EXPECT_EQ(decoded.calls.empty(), row.next < 10);
  }
}

TEST(VendorSpecificExtensionTest, CutAtEveryLength) {
  std::vector<std::vector<BYTE>> payloads = {
      Concat(Accounting(Concat(VendorSpecific(kRecordType2), kConnectionTime120)), kNextExtension),
      Extension(4, 1, {0, 0, 0, 1, 0, 0, 0, 2}),
      Extension(2, 1, {}),
  };
  for (const WalkCase& row : WalkCases()) payloads.push_back(Accounting(row.records));
  for (const std::vector<BYTE>& payload : payloads) {
    test::ForEachCut(payload, [](std::span<const BYTE> cut) {
      const test::Decoded decoded = Decode(cut);
      EXPECT_GE(decoded.consumed, std::min<std::size_t>(cut.size(), 1)) << "the chain walk moves on";
      EXPECT_LE(decoded.consumed, cut.size());
    });
  }
}

}  // namespace
