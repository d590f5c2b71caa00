#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/QvuLogger.h"

namespace {

// Records every message as "reserved|level|text|origin|number".
class RecordingLogger final : public CQvuLogger {
 public:
  void LogMessageW(int, int, const OLECHAR*, const char*, int) override { messages.emplace_back("wide"); }
  void LogMessage(int reserved, int level, const char* text, const char* origin, int originNumber) override {
    if (rejects) throw std::runtime_error("rejected");
    messages.push_back(std::to_string(reserved) + "|" + std::to_string(level) + "|" + text + "|" +
                       (origin == nullptr ? "null" : origin) + "|" + std::to_string(originNumber));
  }
  std::ostream& GetStream(int, const char*, int) override { throw std::logic_error("not used"); }
  bool IsEnabledFor(int) override { return true; }

  std::vector<std::string> messages;
  bool rejects = false;
};

using Stream = CQvuLogStrmT<CQvuLoggerStreamBuffer>;
using Messages = std::vector<std::string>;

TEST(QvuLogStream, EveryLineFeedEndsOneMessageAtTheCurrentLevel) {
  struct Case {
    const char* description;
    std::string written;
    Messages expected;
  };
  const std::vector<Case> cases = {
      {"two lines", "alpha\nbeta\n", {"0|40000|alpha|null|0", "0|40000|beta|null|0"}},
      {"empty lines", "\n\n\n", {}},
      {"carriage return kept", "x\r\n", {"0|40000|x\r|null|0"}},
      {"a zero byte ends the text the logger sees", std::string("ab\0cd\n", 6), {"0|40000|ab|null|0"}},
      {"blanks and tabs as they are", " a\tb \n", {"0|40000| a\tb |null|0"}},
  };
  for (const Case& writing : cases) {
    SCOPED_TRACE(writing.description);
    RecordingLogger logger;
    {
      Stream stream(&logger);
      stream << writing.written;
      EXPECT_EQ(logger.messages, writing.expected);
    }
    EXPECT_EQ(logger.messages, writing.expected) << "nothing was pending";
  }
}

TEST(QvuLogStream, APendingLineIsSentWhenTheBufferGoesAndNotBefore) {
  RecordingLogger logger;
  std::optional<Stream> stream(std::in_place, &logger);
  *stream << "gamma" << std::flush;
  stream->flush();
  EXPECT_EQ(logger.messages, Messages{});
  stream.reset();
  EXPECT_EQ(logger.messages, Messages{"0|40000|gamma|null|0"});
}

TEST(QvuLogStream, ALineGoesWithTheLevelCurrentAtItsLineFeed) {
  RecordingLogger logger;
  Stream stream(&logger);
  stream << 'a';
  stream.m_buffer.m_level = 123;
  stream << "b\n";
  EXPECT_EQ(logger.messages, Messages{"0|123|ab|null|0"});
}

TEST(QvuLogStream, EndOfFileChangesNothing) {
  RecordingLogger logger;
  CQvuLoggerStreamBuffer buffer(&logger);
  buffer.sputc('z');
  EXPECT_EQ(buffer.overflow(-1), 0);
  EXPECT_EQ(buffer.m_pendingLine, "z");
  EXPECT_EQ(logger.messages, Messages{});
}

TEST(QvuLogStream, ARejectedLineStaysPendingAndNeverEscapesTheBuffersEnd) {
  RecordingLogger logger;
  {
    Stream stream(&logger);
    logger.rejects = true;
    stream << "delta\n";
    EXPECT_TRUE(stream.bad()) << "the stream's own error handling took the failure";
    EXPECT_EQ(stream.m_buffer.m_pendingLine, "delta");
  }
  EXPECT_EQ(logger.messages, Messages{});
}

}  // namespace
