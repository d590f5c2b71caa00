// Where the analyzer's output goes: a stdio stream, a string, or nowhere.
// Writers hand over whole lines only, so an interrupted run never leaves a
// partial line behind.
#pragma once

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

class StdioOutput final : public OutputStream {
 public:
  StdioOutput(std::FILE* stream, bool flushEveryFrame) noexcept : stream_(stream), flushEveryFrame_(flushEveryFrame) {}
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stream_); }
  void EndOfFrame() override {
    if (flushEveryFrame_) std::fflush(stream_);
  }
  // Straight from the pieces to the file, after what the stream holds: no
  // copy into the stream's buffer.
  void WriteBlocks(std::span<const std::string_view> blocks) override;

 private:
  std::FILE* stream_;
  bool flushEveryFrame_;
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
