#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "decode/Decoders.h"
#include "tests/support/DecoderHarness.h"
#include "tests/support/HostFakes.h"
#include "tests/unit/ExtensionBytes.h"

namespace {

using test::Call;
using test::CallEmpty;
using test::CallString;
using test::Id;
using test::kChallenge;
using test::kMnAaa;
using test::kMobileHome;
using test::kNai;
using test::kSession;
using test::kUpdateAuthentication;
using test::SinkCall;

using ChainResult = test::Decoded;

ChainResult DecodeChain(const std::vector<BYTE>& chain, bool produceText = true) {
  return test::DecodeBytes(chain, QV_TEST_DECODER(DecodeExtensions), produceText);
}

// The extension types the walk recorded, in order.
std::vector<std::int64_t> Types(const std::vector<SinkCall>& calls) {
  std::vector<std::int64_t> types;
  for (const SinkCall& call : calls) {
    if (call.id == Id("ATTR_ID_MIP_EXTENSION")) types.push_back(std::get<std::int64_t>(call.value));
  }
  return types;
}

std::vector<SinkCall> WithoutTypes(const std::vector<SinkCall>& calls) {
  std::vector<SinkCall> rest;
  for (const SinkCall& call : calls) {
    if (call.id != Id("ATTR_ID_MIP_EXTENSION")) rest.push_back(call);
  }
  return rest;
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> joined;
  for (const std::vector<BYTE>& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

const std::vector<BYTE> kGeneralizedSubtype2 = {36, 2, 0, 4, 0x21, 0x22, 0x23, 0x24};
const std::vector<BYTE> kFirewall = {129, 6, 0, 0, 0, 0, 0, 0};
const std::vector<BYTE> kEmptyNai = {131, 0};
const std::vector<BYTE> kUnknown = {200, 2, 9, 9};

const std::vector<BYTE> kDataAvailable = {38, 0, 0, 6, 0x00, 0x00, 0x15, 0x9F, 3, 0};
const std::vector<BYTE> kShortMobileHome = {32, 4, 1, 2, 3, 4};
const std::vector<BYTE> kHandedOverChain = Join({kSession, kDataAvailable, kShortMobileHome});

const std::vector<BYTE> kMixedChain = Join({kMobileHome, kMnAaa, kGeneralizedSubtype2, kUpdateAuthentication,
                                            kFirewall, kEmptyNai, kNai, kChallenge, kUnknown});

TEST(ExtensionChainTest, WholeTextOfAMixedChain) {
  const ChainResult result = DecodeChain(kMixedChain);
  EXPECT_EQ(result.text,
            "*** Mobile-Home Authentication Extension ***\n"
            "SPI: 01 02 03 04\n"
            "Authenticator: a  ff \n"
            "*** Generalized Mobile IP Authentication Extension ***\n"
            "\t*** MN-AAA Authentication extension ***\n"
            "SPI: 11 12 13 14\n"
            "Authenticator: 1  ab \n"
            "*** Generalized Mobile IP Authentication Extension ***\n"
            "SPI: 21 22 23 24\n"
            "Authenticator:\n"
            "*** Registration Update Authentication Extension ***\n"
            "SPI: 31 32 33 34\n"
            "1 ab \n"
            "\n"
            "*** SKIP Firewall Traversal Extension ***\n"
            "*** Mobile Node Network Access Identifier Extension ***\n"
            "MN-NAI: \n"
            "*** Mobile Node Network Access Identifier Extension ***\n"
            "MN-NAI: alice\n"
            "*** MN-FA Challenge Extension ***\n"
            "MN-FA Challenge: A\n");
  const std::int32_t type = Id("ATTR_ID_MIP_EXTENSION");
  const std::vector<SinkCall> expected = {
      Call(type, "AddUInt8", 32),
      Call(type, "AddUInt8", 36),
      Call(type, "AddUInt8", 36),
      Call(type, "AddUInt8", 40),
      Call(type, "AddUInt8", 129),
      Call(type, "AddUInt8", 131),
      CallEmpty(Id("ATTR_ID_MIP_MOBILE_NODE_NAI")),
      Call(type, "AddUInt8", 131),
      CallString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "alice"),
      Call(type, "AddUInt8", 132),
      CallString(Id("ATTR_ID_MIP_MN_FA_CHALLENGE"), "A"),
      Call(type, "AddUInt8", 200),
  };
  EXPECT_EQ(result.calls, expected);
}

TEST(ExtensionChainTest, NoChainYieldsNothing) {
  const ChainResult result = DecodeChain({});
  EXPECT_TRUE(result.calls.empty());
  EXPECT_EQ(result.text, "");
}

// Each case's types show where the walk found each extension: a marker type
// stands where the next extension must begin.
TEST(ExtensionChainTest, WhereTheNextExtensionBegins) {
  struct Case {
    const char* name;
    std::vector<BYTE> chain;
    std::vector<std::int64_t> types;
  };
  std::vector<BYTE> mobileHome20 = {32, 20, 1, 2, 3, 4};
  mobileHome20.resize(22, 0xEE);
  mobileHome20.insert(mobileHome20.end(), {201, 0});
  const Case cases[] = {
      {"four short extensions fill the chain", Join({kUnknown, kUnknown, kUnknown, {200, 4, 0, 0, 0, 0}}),
       {200, 200, 200, 200}},
      {"four Length-4 extensions fill 24 bytes",
       {200, 4, 0, 0, 0, 0, 200, 4, 0, 0, 0, 0, 200, 4, 0, 0, 0, 0, 200, 4, 0, 0, 0, 0},
       {200, 200, 200, 200}},
      {"known types fill the chain", Join({kMnAaa, kFirewall, kChallenge}), {36, 129, 132}},
      {"authentication Length 20: 22 bytes on", mobileHome20, {32, 201}},
      {"authentication Length 4: 6 bytes on", {32, 4, 1, 2, 3, 4, 202, 0}, {32, 202}},
      {"authentication Length 2: the SPI still counts", {32, 2, 1, 2, 3, 4, 203, 0}, {32, 203}},
      {"update authentication Length 6", {40, 6, 1, 2, 3, 4, 5, 6, 203, 0}, {40, 203}},
      {"generalized Length 4: 8 bytes on", {36, 1, 0, 4, 1, 2, 3, 4, 204, 0}, {36, 204}},
      {"generalized Length 10: 14 bytes on", {36, 2, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 205, 0}, {36, 205}},
      {"generalized Length 0x010A counts its low byte",
       {36, 2, 1, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 206, 0},
       {36, 206}},
      {"generalized Length 0x0100: no authenticator", {36, 2, 1, 0, 1, 2, 3, 4, 206, 0}, {36, 206}},
      {"text value Length 0: 2 bytes on", {131, 0, 207, 0}, {131, 207}},
      {"text value Length 5: 7 bytes on", Join({kNai, {207, 0}}), {131, 207}},
      {"skipped Length 6: 8 bytes on", Join({kFirewall, {208, 0}}), {129, 208}},
      {"unknown Length 3: 5 bytes on", {199, 3, 0, 0, 0, 209, 0}, {199, 209}},
      {"Length equal to the room ends the chain", {200, 2, 1, 2}, {200}},
      {"Length past the room: the third byte is next", {200, 9, 201, 0}, {200, 201}},
      {"Length past the room at the chain's end", {200, 5}, {200}},
      {"skipped Length past the room", {144, 200, 130, 0}, {144, 130}},
      {"only a type byte left", {200, 0, 201}, {200, 201}},
      {"a lone type byte", {44}, {44}},
  };
  for (const Case& c : cases) EXPECT_EQ(Types(DecodeChain(c.chain).calls), c.types) << c.name;
}

TEST(ExtensionChainTest, AuthenticationTexts) {
  struct Case {
    std::vector<BYTE> chain;
    const char* text;
  };
  const auto length20 = [](BYTE type) {
    std::vector<BYTE> extension = {type, 20, 0xA1, 0xB2, 0xC3, 0xD4};
    for (BYTE byte = 0; byte < 16; ++byte) extension.push_back(byte);
    return extension;
  };
  const std::vector<BYTE> mobileHome20 = length20(32);
  const std::vector<BYTE> foreignHome20 = length20(34);
  const Case cases[] = {
      {mobileHome20,
       "*** Mobile-Home Authentication Extension ***\nSPI: a1 b2 c3 d4\n"
       "Authenticator: 0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f \n"},
      {foreignHome20,
       "*** Mobile-Foreign-Home Authentication Extension ***\nSPI: a1 b2 c3 d4\n"
       "Authenticator: 0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f \n"},
      {{33, 4, 0, 0, 0, 0x0A},
       "*** Mobile-Foreign Authentication Extension ***\nSPI: 00 00 00 0a\nAuthenticator:\n"},
      {{32, 2, 1, 2, 3, 4}, "*** Mobile-Home Authentication Extension ***\nSPI: 01 02 03 04\nAuthenticator:\n"},
      {{32, 6, 1, 2, 3, 4, 0x01, 0xAB},
       "*** Mobile-Home Authentication Extension ***\nSPI: 01 02 03 04\nAuthenticator: 1  ab \n"},
      {{40, 6, 1, 2, 3, 4, 0x01, 0xAB},
       "*** Registration Update Authentication Extension ***\nSPI: 01 02 03 04\n1 ab \n"},
      {{40, 4, 1, 2, 3, 4}, "*** Registration Update Authentication Extension ***\nSPI: 01 02 03 04\n\n"},
      {{36, 1, 0, 6, 5, 6, 7, 8, 0x01, 0xAB},
       "*** Generalized Mobile IP Authentication Extension ***\n\t*** MN-AAA Authentication extension ***\n"
       "SPI: 05 06 07 08\nAuthenticator: 1  ab \n"},
      {{36, 2, 0, 6, 5, 6, 7, 8, 0x01, 0xAB},
       "*** Generalized Mobile IP Authentication Extension ***\nSPI: 05 06 07 08\nAuthenticator: 1  ab \n"},
      // Cut by the chain's end: the bytes that are there, and the walk ends.
      {{32, 20, 1, 2}, "*** Mobile-Home Authentication Extension ***\nSPI: 01 02\nAuthenticator:\n"},
      {{32, 20, 1, 2, 3, 4, 0x0A, 0x0B},
       "*** Mobile-Home Authentication Extension ***\nSPI: 01 02 03 04\nAuthenticator: a  b \n"},
      {{40, 2}, "*** Registration Update Authentication Extension ***\nSPI:\n\n"},
      {{36, 1, 0, 9, 5, 6, 7}, "*** Generalized Mobile IP Authentication Extension ***\n"
                               "\t*** MN-AAA Authentication extension ***\nSPI: 05 06 07\nAuthenticator:\n"},
      // A Length of 256 or more: its low byte, 6, gives two authenticator bytes.
      {{36, 2, 1, 6, 5, 6, 7, 8, 0x0A, 0x0B},
       "*** Generalized Mobile IP Authentication Extension ***\nSPI: 05 06 07 08\nAuthenticator: a  b \n"},
      // A generalized header cut by the chain's end: the type alone.
      {{36, 1, 0}, ""},
  };
  for (const Case& c : cases) {
    const ChainResult result = DecodeChain(c.chain);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.calls, (std::vector<SinkCall>{Call(Id("ATTR_ID_MIP_EXTENSION"), "AddUInt8", c.chain[0])}));
  }
}

TEST(ExtensionChainTest, TextValues) {
  struct Case {
    std::vector<BYTE> chain;
    SinkCall value;
    const char* text;
  };
  const std::int32_t nai = Id("ATTR_ID_MIP_MOBILE_NODE_NAI");
  const std::int32_t challenge = Id("ATTR_ID_MIP_MN_FA_CHALLENGE");
  std::vector<BYTE> longest = {131, 255};
  longest.resize(257, 'x');
  const std::string longestText(255, 'x');
  const std::string longestLine =
      "*** Mobile Node Network Access Identifier Extension ***\nMN-NAI: " + longestText + "\n";
  const Case cases[] = {
      {{131, 0}, CallEmpty(nai), "*** Mobile Node Network Access Identifier Extension ***\nMN-NAI: \n"},
      {kNai, CallString(nai, "alice"), "*** Mobile Node Network Access Identifier Extension ***\nMN-NAI: alice\n"},
      {kChallenge, CallString(challenge, "A"), "*** MN-FA Challenge Extension ***\nMN-FA Challenge: A\n"},
      {{132, 0}, CallEmpty(challenge), "*** MN-FA Challenge Extension ***\nMN-FA Challenge: \n"},
      {longest, CallString(nai, longestText), longestLine.c_str()},
      // A Length past the chain's end takes the bytes that are there.
      {{131, 10, 'b', 'o', 'b'}, CallString(nai, "bob"),
       "*** Mobile Node Network Access Identifier Extension ***\nMN-NAI: bob\n"},
      {{132, 3}, CallString(challenge, ""), "*** MN-FA Challenge Extension ***\nMN-FA Challenge: \n"},
  };
  for (const Case& c : cases) {
    const ChainResult result = DecodeChain(c.chain);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.calls, (std::vector<SinkCall>{Call(Id("ATTR_ID_MIP_EXTENSION"), "AddUInt8", c.chain[0]),
                                                   c.value}));
  }
}

TEST(ExtensionChainTest, SkippedTypesShowTheirBannerAfterAnEmptyLine) {
  struct Case {
    BYTE type;
    const char* text;
  };
  const Case cases[] = {
      {44, "\n*** Mobile Node Network Access Identifier Extension ***\n"},
      {129, "\n*** SKIP Firewall Traversal Extension ***\n"},
      {130, "\n*** Encapsulating Delivery Style Extension ***\n"},
      {144, "\n*** UDP Tunnel Request Extension ***\n"},
      {0, ""},
      {37, ""},
      {255, ""},
  };
  for (const Case& c : cases) {
    const ChainResult result = DecodeChain({c.type, 2, 0x41, 0x42, 200, 0});
    EXPECT_EQ(result.text, c.text) << int{c.type};
    EXPECT_EQ(Types(result.calls), (std::vector<std::int64_t>{c.type, 200})) << int{c.type};
    EXPECT_TRUE(WithoutTypes(result.calls).empty()) << int{c.type};
  }
}

// A Session Specific Extension (Length 21, an 8-byte MSID), a vendor-specific
// extension announcing data available, and a Mobile-Home Authentication
// Extension: each is recorded, then decoded as it would be alone.
TEST(ExtensionChainTest, VendorAndSessionExtensionsAreHandedTheirBytes) {
  const ChainResult chain = DecodeChain(kHandedOverChain);
  EXPECT_EQ(Types(chain.calls), (std::vector<std::int64_t>{39, 38, 32}));

  std::string alone;
  std::vector<SinkCall> aloneCalls;
  for (const std::vector<BYTE>* extension : {&kSession, &kDataAvailable, &kShortMobileHome}) {
    const ChainResult result = DecodeChain(*extension);
    alone += result.text;
    aloneCalls.insert(aloneCalls.end(), result.calls.begin(), result.calls.end());
  }
  EXPECT_EQ(chain.text, alone);
  EXPECT_EQ(chain.calls, aloneCalls);
}

// A vendor-specific extension whose Length claims more than the chain holds
// reads up to the chain's end: its last record, in the chain's last six
// bytes, is there, and nothing past the chain is read.
TEST(ExtensionChainTest, TheVendorExtensionIsGivenTheBytesLeftInTheChain) {
  std::vector<BYTE> skipped = {200, 28};
  skipped.resize(30, 0);
  const std::vector<BYTE> vendor = {38,   0,    0xFF, 0xFF, 0x00, 0x00, 0x15, 0x9F, 1, 1, 26, 12, 0x00, 0x00,
                                    0x15, 0x9F, 40,   6,    0,    0,    0,    2,    46, 6, 0,  0,  0,    0x78};
  const ChainResult result = DecodeChain(Join({skipped, vendor}));
  const std::int32_t type = Id("ATTR_ID_MIP_EXTENSION");
  EXPECT_EQ(result.calls, (std::vector<SinkCall>{Call(type, "AddUInt8", 200), Call(type, "AddUInt8", 38),
                                                 Call(Id("ATTR_ID_CDMA_A11_RECTYPE"), "AddUInt32", 2),
                                                 Call(Id("ATTR_ID_CONN_DURATION"), "AddUInt32", 120)}));
}

}  // namespace
