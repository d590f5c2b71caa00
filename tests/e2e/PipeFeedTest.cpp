// A capture fed through a FIFO as slowly as a tap feeds it: its frames are
// decoded as they come (with -l shown at once), not once a buffer fills,
// and a signal ends the wait for more, the summaries written, as it ends a
// live capture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tests/e2e/support/Analyze.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A FIFO the test writes into, held open so that its reader meets no end
// until Close.
class Feed {
 public:
  explicit Feed(const std::string& name) : path_(ScratchDirectory() + "/" + name) {
    unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) == 0) writer_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Feed() { Close(); }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  const std::string& Path() const noexcept { return path_; }
  bool Open() const noexcept { return writer_ >= 0; }
  bool Write(const std::string& bytes) const {
    return write(writer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  std::string path_;
  int writer_ = -1;
};

// The sample's file header and first record (210 bytes), then the rest.
constexpr std::size_t kFirstFrameEnd = 24 + 16 + 210;

TEST(PipeFeedTest, FramesAreShownAsTheyCome) {
  const std::string capture = SourcePath("samples/a11-session.pcap");
  const std::string bytes = ReadFile(capture);
  Feed feed("slow.fifo");
  ASSERT_TRUE(feed.Open());
  ASSERT_TRUE(feed.Write(bytes.substr(0, kFirstFrameEnd)));
  BackgroundProcess analyzer(Analyzer(), {"-l", feed.Path()});
  EXPECT_TRUE(analyzer.WaitForOutput("Frame 1  ", 20s)) << analyzer.ErrorSoFar();
  ASSERT_TRUE(feed.Write(bytes.substr(kFirstFrameEnd)));
  feed.Close();
  const ProcessResult fed = analyzer.Finish(20s);
  EXPECT_EQ(fed.exitStatus, 0) << fed.err;
  EXPECT_EQ(fed.out, RunProgram(Analyzer(), {capture}).out);
}

TEST(PipeFeedTest, ASignalEndsTheWaitForMoreWithTheSummaries) {
  const std::string capture = SourcePath("samples/a11-session.pcap");
  const ProcessResult whole =
      RunProgram(Analyzer(), {"--stats", "--summary-json", ScratchDirectory() + "/whole.json", capture});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    const std::string name = "stopped-" + std::to_string(signalNumber);
    const std::string summaryPath = ScratchDirectory() + "/" + name + ".json";
    Feed feed(name + ".fifo");
    ASSERT_TRUE(feed.Open());
    ASSERT_TRUE(feed.Write(ReadFile(capture)));
    BackgroundProcess analyzer(Analyzer(), {"-l", "--stats", "--summary-json", summaryPath, feed.Path()});
    ASSERT_TRUE(analyzer.WaitForOutput("Frame 12  ", 20s)) << analyzer.ErrorSoFar();
    analyzer.Signal(signalNumber);
    const ProcessResult stopped = analyzer.Finish(20s);
    EXPECT_EQ(stopped.exitStatus, 128 + signalNumber) << stopped.err;
    EXPECT_EQ(stopped.err, "");
    EXPECT_TRUE(stopped.out == whole.out) << signalNumber;
    EXPECT_TRUE(ReadFile(summaryPath).starts_with("{\"statistics\":{\"frames_read\":12,")) << signalNumber;
  }
}

}  // namespace
}  // namespace e2e
