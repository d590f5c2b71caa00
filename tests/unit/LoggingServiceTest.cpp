#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "analyzer/logservice/LoggingService.h"
#include "host/QvoLogService.h"
#include "host/QvuLoggerQvoLogging.h"
#include "platform/ComSupport.h"
#include "tests/support/ComEvents.h"

namespace {

// A temporary file the service writes to.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  ~CapturedStream() { std::fclose(file_); }
  std::FILE* File() const { return file_; }
  std::string Text() const {
    std::string text;
    std::rewind(file_);
    for (int character; (character = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(character));
    return text;
  }

 private:
  std::FILE* file_;
};

const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");

// The lines with their timestamps checked and taken off.
std::string WithoutTimestamps(const std::string& text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, kTimestamp, std::regex_constants::match_continuous)) << line;
    lines += line.substr(static_cast<std::size_t>(match.length())) + "\n";
    start = end + 1;
  }
  return lines;
}

CBstr Bstr(const OLECHAR* text) { return CBstr(SysAllocString(text)); }

// The classes a single-threaded apartment registers serve that apartment
// alone, so each test registers them on the thread that uses them.
TEST(LoggingService, WritesEachMessageAtOrAboveTheThresholdAsOneLine) {
  CapturedStream captured;
  test::RunOnFreshThread([&] {
    const qvo_log::LoggingServiceRegistration registration(captured.File(), 30000);
    CComPtr<IQvoLogManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_QvoLogService, nullptr, CLSCTX_ALL, IID_IQvoLogManager,
                               manager.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(manager->Setup(nullptr), S_OK);
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(manager->Exists(Bstr(OLESTR("decoder.mip")).Get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    CComPtr<IQvoLogger> logger;
    ASSERT_EQ(manager->GetLogger(Bstr(OLESTR("decoder.mip")).Get(), logger.ReleaseAndGetAddressOf()), S_OK);
    LONG level = 0;
    EXPECT_EQ(logger->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 30000);

    const CBstr empty = Bstr(OLESTR(""));
    EXPECT_EQ(logger->Log(empty.Get(), 29999, Bstr(OLESTR("below")).Get(), empty.Get(), 0), S_OK);
    EXPECT_EQ(logger->Log(empty.Get(), 30000, Bstr(OLESTR("at the threshold")).Get(), empty.Get(), 0), S_OK);
    EXPECT_EQ(logger->Log(nullptr, 40000, Bstr(OLESTR("caf\u00E9 \u20AC")).Get(), Bstr(OLESTR("my origin")).Get(), 7), S_OK);
    EXPECT_EQ(logger->Log(nullptr, 50000, Bstr(OLESTR("a\r\nb\\c\x01")).Get(), nullptr, -1), S_OK);
  });
  EXPECT_EQ(WithoutTimestamps(captured.Text()),
            "decoder.mip 30000 - at the threshold\n"
            "decoder.mip 40000 my\\x20origin#7 caf\xC3\xA9 \xE2\x82\xAC\n"
            "decoder.mip 50000 - a\\x0d\\x0ab\\\\c\\x01\n");
}

TEST(LoggingService, ThePluginsLoggerConnectsAndWritesThroughIt) {
  CapturedStream captured;
  test::RunOnFreshThread([&] {
    const qvo_log::LoggingServiceRegistration registration(captured.File(), 100);
    std::optional<CQvuLoggerQvoLogging> logger(std::in_place, "quilvo.fileformats.qvp_rfc_3344_mip", nullptr);
    EXPECT_EQ(logger->Connect(nullptr, nullptr), S_OK);
    EXPECT_TRUE(logger->IsEnabledFor(100));
    EXPECT_FALSE(logger->IsEnabledFor(99));
    logger->GetStream(200, "decoder", 3) << "first line\nsecond line\n";
    logger->LogMessage(0, 99, "below the threshold", nullptr, 0);
    logger.reset();
  });
  EXPECT_EQ(WithoutTimestamps(captured.Text()),
            "quilvo.fileformats.qvp_rfc_3344_mip 200 decoder#3 first line\n"
            "quilvo.fileformats.qvp_rfc_3344_mip 200 decoder#3 second line\n");
}

TEST(LoggingService, TheClassesAreGoneWithTheRegistrationAndTheCompanionIsThereWhileItLives) {
  test::RunOnFreshThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CComPtr<IUnknown> object;
    {
      const qvo_log::LoggingServiceRegistration registration(stderr, 0);
      EXPECT_EQ(CoCreateInstance(CLSID_QvoLoggerCompanion, nullptr, CLSCTX_INPROC_SERVER, IID_IQvoLoggerCompanion,
                                 object.ReleaseAndGetVoidAddressOf()),
                S_OK);
      EXPECT_EQ(CoCreateInstance(CLSID_QvoLogService, nullptr, CLSCTX_ALL, IID_IQvoLogger,
                                 object.ReleaseAndGetVoidAddressOf()),
                E_NOINTERFACE);
    }
    EXPECT_EQ(CoCreateInstance(CLSID_QvoLogService, nullptr, CLSCTX_ALL, IID_IUnknown,
                               object.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

}  // namespace
