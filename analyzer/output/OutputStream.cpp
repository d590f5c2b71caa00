#include "analyzer/output/OutputStream.h"

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/base/AnalyzerError.h"

namespace qvanalyze {

namespace {

[[noreturn]] void CannotWrite(int cause) {
  throw AnalyzerError(std::string("cannot write the output: ") + std::strerror(cause), kExitIncompleteInput);
}

}  // namespace

void StdioOutput::Flush() noexcept {
  // A failed write leaves the stream's error indicator set, for the caller
  // that checks it at the end, and its cause here.
  if (!block_.empty() && std::fwrite(block_.data(), 1, block_.size(), stream_) != block_.size()) NoteError(errno);
  block_.clear();
  if (std::fflush(stream_) != 0) NoteError(errno);
}

void StdioOutput::WriteBlocks(std::span<const std::string_view> blocks) {
  Flush();
  if (std::ferror(stream_) != 0) CannotWrite(writeError_ != 0 ? writeError_ : EIO);
  std::vector<iovec> pieces;
  pieces.reserve(blocks.size());
  for (const std::string_view block : blocks) {
    if (!block.empty()) pieces.push_back({const_cast<char*>(block.data()), block.size()});
  }
  const int descriptor = fileno(stream_);
  std::size_t next = 0;
  while (next < pieces.size()) {
    const auto count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
    const ssize_t written = writev(descriptor, pieces.data() + next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      NoteError(errno);
      CannotWrite(errno);
    }
    // Past the pieces written whole, into the one written in part.
    auto left = static_cast<std::size_t>(written);
    while (next < pieces.size() && left >= pieces[next].iov_len) left -= pieces[next++].iov_len;
    if (left != 0) {
      pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
      pieces[next].iov_len -= left;
    }
  }
}

}  // namespace qvanalyze
