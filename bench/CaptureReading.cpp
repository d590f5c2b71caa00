// The reading side of a run on several threads, on its own: each capture
// read through the analyzer's capture source as the calling thread reads it,
// every frame counted and handed on as the calling thread hands it to a
// chunk: where it lies, its block held, or copied into a chunk of 64 KiB
// when the reader keeps no block; nothing decoded. Prints the thread's
// processor time per frame, the least of the runs.
//
//   qv_capture_reading [--runs N] CAPTURE...
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyzer/pipeline/ReadAndParse.h"
#include "analyzer/base/AnalyzerError.h"

namespace {

constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor seconds of one reading of `path`, and its frames.
double ReadOnce(const std::string& path, std::uint64_t& frames) {
  qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFile(path);
  qvanalyze::Statistics statistics;
  const qvanalyze::ReadControl reading;
  qvanalyze::CapturedFrame captured;
  std::vector<std::uint8_t> chunk;
  chunk.reserve(kChunkBytes);
  std::vector<const std::uint8_t*> inPlace;
  inPlace.reserve(kChunkBytes);
  qvanalyze::CaptureBlockReference held;
  frames = 0;
  const double start = ThreadSeconds();
  while (qvanalyze::ReadFilteredFrame(source, statistics, reading, frames, captured)) {
    if (captured.block != nullptr) {
      if (held != *captured.block) held = *captured.block;
      if (inPlace.size() == inPlace.capacity()) inPlace.clear();
      inPlace.push_back(captured.bytes.data());
      continue;
    }
    if (chunk.size() + captured.bytes.size() > kChunkBytes) chunk.clear();
    chunk.insert(chunk.end(), captured.bytes.begin(), captured.bytes.end());
  }
  return ThreadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> paths;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--runs") == 0 && index + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++index]));
    } else {
      paths.emplace_back(argv[index]);
    }
  }
  try {
    for (const std::string& path : paths) {
      std::uint64_t frames = 0;
      double least = 0;
      for (int run = 0; run < runs; ++run) {
        const double seconds = ReadOnce(path, frames);
        least = run == 0 ? seconds : std::min(least, seconds);
      }
      std::printf("%s: %llu frames, %.1f ns a frame\n", path.c_str(), static_cast<unsigned long long>(frames),
                  frames == 0 ? 0.0 : least * 1e9 / static_cast<double>(frames));
    }
  } catch (const qvanalyze::AnalyzerError& error) {
    std::fprintf(stderr, "qv_capture_reading: %s\n", error.what());
    return 1;
  }
  return 0;
}
