#include "analyzer/output/OutputStream.h"

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "analyzer/base/AnalyzerError.h"

namespace qvanalyze {

void StdioOutput::Flush() noexcept {
  // A failed write leaves the stream's error indicator set, for the caller
  // that checks it at the end.
  if (!block_.empty()) std::fwrite(block_.data(), 1, block_.size(), stream_);
  block_.clear();
  std::fflush(stream_);
}

void StdioOutput::WriteBlocks(std::span<const std::string_view> blocks) {
  Flush();
  if (std::ferror(stream_) != 0) throw AnalyzerError("cannot write the output", kExitIncompleteInput);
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
      throw AnalyzerError("cannot write the output", kExitIncompleteInput);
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
