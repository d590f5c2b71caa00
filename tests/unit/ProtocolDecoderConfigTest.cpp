#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "module/ProtocolDecoderConfig.h"

namespace {

constexpr CProtocolBindingDefinition kBindings[] = {
    {434, "UDP", "TCP/UDP Port", "MobileIP"},
    {699, "UDP", "TCP/UDP Port", "MIP"},
};

const std::string kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<Quilvo:ProtocolDecoder Name=\"MIP\" Family=\"RFC\" Version=\"1.0\" Vendor=\"Quilvo Ltd.\">\n"
    "<Quilvo:Binding Value=\"434\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MobileIP\"/>\n"
    "<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>\n"
    "</Quilvo:ProtocolDecoder>\n";
const auto kDocumentLength = static_cast<std::int32_t>(kDocument.size());

class ProtocolDecoderConfigTest : public testing::Test {
 protected:
  void SetUp() override { config_.AddBindingsOnce(kBindings); }

  CProtocolDecoderConfig config_{"RFC", "3344", "MIP", 0x10000, "Quilvo Ltd."};
};

TEST_F(ProtocolDecoderConfigTest, WritesTheWholeDocument) { EXPECT_EQ(config_.BuildXML(), kDocument); }

TEST_F(ProtocolDecoderConfigTest, AddsTheBindingsOnlyOnce) {
  config_.AddBindingsOnce(kBindings);
  EXPECT_EQ(config_.BuildXML(), kDocument);
}

TEST(ProtocolDecoderConfig, OverlappingFirstCallsAddTheBindingsOnce) {
  CProtocolDecoderConfig config("RFC", "3344", "MIP", 0x10000, "Quilvo Ltd.");
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 8; ++caller) callers.emplace_back([&config] { config.AddBindingsOnce(kBindings); });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(config.BuildXML(), kDocument);
}

TEST(ProtocolDecoderConfig, BindingsAreNotAddedToAListThatHasSome) {
  CProtocolDecoderConfig config("RFC", "3344", "MIP", 0x10000, "Quilvo Ltd.");
  config.AddBinding(5000, "TCP", "TCP/UDP Port", "Other");
  config.AddBindingsOnce(kBindings);
  ASSERT_EQ(config.Bindings.size(), 1u);
  EXPECT_EQ(config.Bindings[0].Value, 5000);
}

// Groups digits by three, as many locales a host may set do.
struct GroupingPunctuation : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(ProtocolDecoderConfig, WritesEmptyNamesEmptyTextsAndNumbersAsTheyAre) {
  CProtocolDecoderConfig config("X&Y", "0", "A<B", 0x0002000Au, "");
  config.AddBinding(65535, "", "", "");
  config.AddBinding(-1, "SCTP", "Port", "\"quoted\"");
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
  const std::string document = config.BuildXML();
  std::locale::global(previous);
  EXPECT_EQ(document,
            "<?xml version=\"1.0\"?>\n"
            "<Quilvo:ProtocolDecoder Name=\"A<B\" Family=\"X&Y\" Version=\"2.10\" Vendor=\"\">\n"
            "<Quilvo:Binding Value=\"65535\" Host=\"\" Type=\"\"/>\n"
            "<Quilvo:Binding Value=\"4294967295\" Host=\"SCTP\" Type=\"Port\" Name=\"\"quoted\"\"/>\n"
            "</Quilvo:ProtocolDecoder>\n");
}

struct HandOverCase {
  const char* description;
  bool withBuffer;
  std::int32_t size;
  bool withLength;
  std::string expectedBuffer;  // what the buffer holds up to its NUL; "untouched" when nothing was written
  std::int32_t expectedLength;  // -7: not written
};

constexpr std::int32_t kNotWritten = -7;
constexpr std::size_t kBufferBytes = 1024;

TEST_F(ProtocolDecoderConfigTest, HandsTheDocumentOverByTheSizeProtocol) {
  const std::vector<HandOverCase> cases = {
      {"size query", false, 0, true, "untouched", kDocumentLength + 1},
      {"exact buffer", true, kDocumentLength + 1, true, kDocument, kDocumentLength},
      {"larger buffer", true, 1000, true, kDocument, kDocumentLength},
      {"ten characters", true, 10, true, "<?xml ver", kDocumentLength},
      {"one character", true, 1, true, "", kDocumentLength},
      {"buffer but size 0", true, 0, true, "untouched", kDocumentLength + 1},
      {"negative size", true, -5, true, "untouched", kDocumentLength + 1},
      {"no length", true, kDocumentLength + 1, false, kDocument, kNotWritten},
      {"nothing at all", false, 0, false, "untouched", kNotWritten},
      {"null buffer with a size", false, 100, true, "untouched", kDocumentLength + 1},
  };
  for (const HandOverCase& handOver : cases) {
    SCOPED_TRACE(handOver.description);
    std::vector<char> buffer(kBufferBytes, '\0');
    std::strcpy(buffer.data(), "untouched");
    std::int32_t length = kNotWritten;
    EXPECT_EQ(config_.WriteXML(handOver.withBuffer ? buffer.data() : nullptr, handOver.size,
                               handOver.withLength ? &length : nullptr),
              S_OK);
    EXPECT_EQ(std::string(buffer.data()), handOver.expectedBuffer);
    EXPECT_EQ(length, handOver.expectedLength);
  }
}

TEST_F(ProtocolDecoderConfigTest, ACutCopyStopsAtTheCapacity) {
  std::vector<char> buffer(12, 'x');
  std::int32_t length = 0;
  config_.WriteXML(buffer.data(), 10, &length);
  EXPECT_EQ(std::string(buffer.data(), 12), std::string("<?xml ver\0xx", 12));
}

}  // namespace
