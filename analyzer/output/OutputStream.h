// Where the analyzer's output goes: a stdio stream, a string, or nowhere.
// Writers hand over whole lines only, so an interrupted run never leaves a
// partial line behind.
#pragma once

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace qvanalyze {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(std::string_view text) = 0;
  // A string the writers may append a frame to in place of calling Write,
  // saving a copy; nullptr for a stream without one.
  virtual std::string* AppendTarget() noexcept { return nullptr; }
  // Called after every frame; a live capture shows each frame as it comes.
  virtual void EndOfFrame() {}
  // Whole frames in several pieces, in order.
  virtual void WriteBlocks(std::span<const std::string_view> blocks) {
    for (const std::string_view block : blocks) Write(block);
  }
};

// Frames are gathered in a block of the stream's own and handed to stdio
// a block at a time (glibc gives a stream a buffer of the size asked only
// with the buffer itself, and would write a capture's output 4 KiB at a
// time); the writers append to the block directly. Flush before writing to
// the stream by other means.
class StdioOutput final : public OutputStream {
 public:
  StdioOutput(std::FILE* stream, bool flushEveryFrame) : stream_(stream), flushEveryFrame_(flushEveryFrame) {
    block_.reserve(2 * kBlockBytes);
  }
  StdioOutput(const StdioOutput&) = delete;
  StdioOutput& operator=(const StdioOutput&) = delete;
  ~StdioOutput() override { Flush(); }

  void Write(std::string_view text) override { block_ += text; }
  std::string* AppendTarget() noexcept override { return &block_; }
  void EndOfFrame() override {
    if (flushEveryFrame_ || block_.size() >= kBlockBytes) Flush();
  }
  // Straight from the pieces to the file, after what the stream holds: no
  // copy into a buffer.
  void WriteBlocks(std::span<const std::string_view> blocks) override;
  // Hands the block to stdio and flushes the stream.
  void Flush() noexcept;
  // The errno of the first of its writes that failed, or 0.
  int WriteError() const noexcept { return writeError_; }

 private:
  void NoteError(int cause) noexcept {
    if (writeError_ == 0) writeError_ = cause != 0 ? cause : EIO;
  }

  // Handed over once it holds this much; room for twice as much, so that
  // the frame that fills it seldom makes it grow.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

  std::FILE* stream_;
  bool flushEveryFrame_;
  std::string block_;
  int writeError_ = 0;
};

class StringOutput final : public OutputStream {
 public:
  void Write(std::string_view text) override { text_ += text; }
  const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};

class NullOutput final : public OutputStream {
 public:
  void Write(std::string_view) override {}
};

}  // namespace qvanalyze
