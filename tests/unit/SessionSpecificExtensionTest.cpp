/*
 * Runs the decoder for session specific extensions (type 39) directly on byte areas, without a
 * frame around them, and checks text, attribute calls and the number of bytes consumed. Most
 * inputs come from one builder that varies only the protocol type and the MSID. The cases cover
 * protocol names, the unpacking of MSID digits into text and a signed 64-bit number, a wrong
 * length byte, and areas that end in the middle of a field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/HostFakes.h"
#include "tests/support/DecoderHarness.h"

namespace {

using test::Call;
using test::Concat;
using test::Id;
using test::SinkCall;

// A type-39 extension: protocol type, key 00 00 00 01, six further fixed
// bytes, the MSID length and the MSID.
std::vector<BYTE> Extension(std::uint16_t protocolType, const std::vector<BYTE>& msid) {
  // 13 counts the fixed bytes after the length byte: 2 for the protocol type, 4 for the key, 6
  // further bytes and 1 for the MSID length. With the two leading bytes the extension takes 15
  // bytes plus the MSID. For a 255-byte MSID the sum 268 wraps to 12 in one byte, which does no
  // harm because the decoder is expected to ignore this field.
  return Concat({39, static_cast<BYTE>(13 + msid.size()), static_cast<BYTE>(protocolType >> 8),
                 static_cast<BYTE>(protocolType), 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                 static_cast<BYTE>(msid.size())},
                msid);
}

// Digits are packed low half first. In 0x0E the low half holds the indicator bit 0x08 and the high
// half the first digit, 0. Then each 0x10 gives 0 and 1, 0x32 gives 2 and 3, and so on to 0x98,
// making the 15 digits 001010123456789.
const std::vector<BYTE> kOddImsi = {0x0E, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};

test::Decoded Decode(std::span<const BYTE> area, bool produceText = true) {
  return test::DecodeBytes(area, QV_TEST_DECODER(DecodeSessionSpecificExtension), produceText);
}

SinkCall Psi1() { return Call(Id("ATTR_ID_A11_PSI"), "AddUInt32", 1); }
SinkCall Imsi(std::int64_t value) { return Call(Id("ATTR_ID_CDMA_IMSI"), "AddInt64", value); }

TEST(SessionSpecificExtensionTest, WholeTextOfAnExtension) {
  const std::vector<BYTE> extension = Extension(0x8881, kOddImsi);
  // A second extension follows so that the consumed count means something: the decoder must stop
  // after 15 + 8 = 23 bytes and leave the rest unread.
  const test::Decoded decoded = Decode(Concat(extension, {32, 4, 1, 2, 3, 4}));
  EXPECT_EQ(decoded.text,
            "*** Session Specific Extension ***\n"
            "Protocol: Unstructured Byte Stream\n"
            "PCF Session Identifier: 1\n"
            "IMSI: 0e 10 10 10 32 54 76 98 \n"
            "Formatted IMSI: 001010123456789\n");
  EXPECT_EQ(decoded.calls, (std::vector<SinkCall>{Psi1(), Imsi(1010123456789)}));
  EXPECT_EQ(decoded.consumed, 23u);

  // Without text the same attributes must still be reported, so the reporting may not depend on
  // the text being built.
  const test::Decoded silent = Decode(extension, false);
  EXPECT_EQ(silent.text, "");
  EXPECT_EQ(silent.calls, decoded.calls);
}

TEST(SessionSpecificExtensionTest, KeyIsShownUnsigned) {
  std::vector<BYTE> extension = Extension(0x880B, kOddImsi);
  // Byte 4 is the key's highest byte, so the key becomes 0xFF000001, which is 4278190081 unsigned
  // and would be negative as a signed 32-bit value.
  extension[4] = 0xFF;
  const test::Decoded decoded = Decode(extension);
  EXPECT_NE(decoded.text.find("PCF Session Identifier: 4278190081\n"), std::string::npos);
  EXPECT_EQ(decoded.calls.front(), Call(Id("ATTR_ID_A11_PSI"), "AddUInt32", 0xFF000001));
}

TEST(SessionSpecificExtensionTest, ProtocolNames) {
  struct Case {
    std::uint16_t protocolType;
    const char* line;
  };
  // Only 0x8881 selects the byte stream name; the other values read PPP. 0x8188 catches swapped
  // bytes and 0x0081 a comparison of the low byte alone.
  const Case cases[] = {
      {0x8881, "Protocol: Unstructured Byte Stream\n"},
      {0x880B, "Protocol: PPP\n"},
      {0x1234, "Protocol: PPP\n"},
      {0x8188, "Protocol: PPP\n"},
      {0x0081, "Protocol: PPP\n"},
  };
  for (const Case& row : cases) {
    EXPECT_NE(Decode(Extension(row.protocolType, kOddImsi)).text.find(row.line), std::string::npos)
        << row.protocolType;
  }
}

TEST(SessionSpecificExtensionTest, MsidDigits) {
  // `imsi` is empty where no IMSI attribute may be reported: when there are no digits, or when the
  // number exceeds INT64_MAX. The digit text is written in full either way. Halves above 9 are
  // written as decimal numbers, so F8 BA gives 15, 10 and 11, or "151011".
  struct Case {
    std::vector<BYTE> msid;
    std::string digits;
    std::optional<std::int64_t> imsi;
  };
  const Case cases[] = {
      {kOddImsi, "001010123456789", 1010123456789},
      {{0x06, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0xF8}, "00101012345678", 101012345678},
      // With the indicator set there is no filler.
      {{0x0E, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0xF8}, "0010101234567815", 10101234567815},
      // A filler ends the digits even before the last byte.
      {{0x10, 0x32, 0xF4, 0x65}, "1234", 1234},
      {{0x18}, "1", 1},
      {{0xF8, 0xBA}, "151011", 151011},
      {{}, "", std::nullopt},
      {{0x98, 0x22, 0x33, 0x27, 0x30, 0x86, 0x45, 0x77, 0x85, 0x70}, "9223372036854775807", INT64_MAX},
      // One above the largest signed 64-bit number, and 23 digits.
      {{0x98, 0x22, 0x33, 0x27, 0x30, 0x86, 0x45, 0x77, 0x85, 0x80}, "9223372036854775808", std::nullopt},
      {{0x18, 0x32, 0x54, 0x76, 0x98, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43},
       "12345678912345678901234", std::nullopt},
      // Leading zeros drop out before the number is taken.
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF1}, std::string(19, '0') + "1", 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.digits);
    const std::vector<BYTE> extension = Extension(0x880B, row.msid);
    const test::Decoded decoded = Decode(extension);
    // The raw line shows whole MSID bytes, including the indicator half and any filler that the
    // digit line leaves out.
    std::string raw = "IMSI: ";
    for (const BYTE byte : row.msid) {
      static const char kHex[] = "0123456789abcdef";
      raw += {kHex[byte >> 4], kHex[byte & 0x0F], ' '};
    }
    EXPECT_EQ(decoded.text, "*** Session Specific Extension ***\nProtocol: PPP\nPCF Session Identifier: 1\n" + raw +
                                "\nFormatted IMSI: " + row.digits + "\n");
    std::vector<SinkCall> calls = {Psi1()};
    if (row.imsi) calls.push_back(Imsi(*row.imsi));
    EXPECT_EQ(decoded.calls, calls);
    EXPECT_EQ(decoded.consumed, extension.size());
  }
}

TEST(SessionSpecificExtensionTest, LengthByteIsIgnored) {
  // The builder would write 21 here. The extension's end comes from the MSID length instead, 15 +
  // 8 = 23, and the 40 zero bytes behind it ensure that the area's end is not what stops the
  // decoder.
  for (const int length : {0, 1, 13, 200, 255}) {
    std::vector<BYTE> extension = Extension(0x880B, kOddImsi);
    extension[1] = static_cast<BYTE>(length);
    EXPECT_EQ(Decode(Concat(extension, std::vector<BYTE>(40, 0))).consumed, 23u);
  }
}

// Fields that reach past the area are shown and reported only when complete;
// the walk goes on at the area's end.
TEST(SessionSpecificExtensionTest, CutByTheArea) {
  struct Case {
    std::size_t areaSize;
    std::string text;
    std::vector<SinkCall> calls;
  };
  const std::string banner = "*** Session Specific Extension ***\n";
  const std::string fixedLines = banner + "Protocol: PPP\nPCF Session Identifier: 1\n";
  // Lines appear as fields complete: the protocol at 4 bytes, the key at 8, the MSID length at 15.
  // From there a cut MSID still shows the bytes present, so 19 bytes give 0e 10 10 10 and the
  // digits 0010101. The IMSI attribute is withheld, since a number from part of the digits would
  // be wrong.
  const Case cases[] = {
      {1, banner, {}},
      {3, banner, {}},
      {4, banner + "Protocol: PPP\n", {}},
      {7, banner + "Protocol: PPP\n", {}},
      {8, fixedLines, {Psi1()}},
      {14, fixedLines, {Psi1()}},
      {15, fixedLines + "IMSI: \nFormatted IMSI: \n", {Psi1()}},
      {19, fixedLines + "IMSI: 0e 10 10 10 \nFormatted IMSI: 0010101\n", {Psi1()}},
      {22, fixedLines + "IMSI: 0e 10 10 10 32 54 76 \nFormatted IMSI: 0010101234567\n", {Psi1()}},
  };
  const std::vector<BYTE> extension = Extension(0x880B, kOddImsi);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.areaSize);
    const test::Decoded decoded = Decode(std::span(extension).first(row.areaSize));
    EXPECT_EQ(decoded.text, row.text);
    EXPECT_EQ(decoded.calls, row.calls);
    EXPECT_EQ(decoded.consumed, row.areaSize);
  }
}

TEST(SessionSpecificExtensionTest, CutAtEveryLength) {
  // The payloads are an ordinary extension, one with an empty MSID and one with the longest MSID a
  // length byte can state. At each cut the decoder must consume exactly the bytes it was given,
  // neither stopping short nor counting past the end.
  const std::vector<BYTE> payloads[] = {
      Extension(0x8881, kOddImsi),
      Extension(0x880B, {}),
      Extension(0x880B, std::vector<BYTE>(255, 0xAB)),
  };
  for (const std::vector<BYTE>& payload : payloads) {
    test::ForEachCut(payload, [](std::span<const BYTE> cut) { EXPECT_EQ(Decode(cut).consumed, cut.size()); });
  }
}

}  // namespace
