#include "analyzer/core/ParallelAnalysis.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analyzer/core/AnalyzerError.h"

namespace qvanalyze {

namespace {

// A chunk of frames, the unit a worker takes, ends at whichever comes first:
// the frames that make about kChunkOutputBytes of output at the rate of the
// frames written so far, within the bounds of frames; or kChunkCaptureBytes
// of captured bytes. Long enough that handing one over costs nothing per
// frame, short enough that a few per worker stay within the budget.
constexpr std::size_t kChunkOutputBytes = std::size_t{128} << 10;
constexpr std::size_t kFirstFramesPerChunk = 64;
constexpr std::size_t kLeastFramesPerChunk = 16;
constexpr std::size_t kMostFramesPerChunk = 1024;
constexpr std::size_t kChunkCaptureBytes = std::size_t{128} << 10;
// Chunks in flight: two per worker, so that every worker finds one ready
// while the oldest waits to be written, and two more.
constexpr std::size_t kChunksPerWorker = 2;
constexpr std::size_t kSpareChunks = 2;
// A frame with a larger payload is decoded on the writing side, alone, so
// that what a worker formats for one frame stays small whatever it holds.
constexpr std::size_t kLargestWorkerPayload = std::size_t{4} << 10;
// Output formatted by the workers and not yet written, over every chunk:
// beyond it a worker leaves its frames to the writing side, which writes
// each before it decodes the next.
constexpr std::size_t kOutputBudget = std::size_t{8} << 20;
// The storage a chunk's output string keeps once written: its share of the
// budget, so that what the chunks keep stays within it too.
constexpr std::size_t kLeastKeptOutputCapacity = std::size_t{64} << 10;

// What every worker reads: the capture's link type and the bound ports.
struct ParallelContext {
  int dataLinkType;
  const PortBindings& bindings;
};

struct FrameRecord {
  std::uint64_t frameNumber = 0;
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;
  std::size_t offset = 0;  // of its captured bytes in the chunk's store
  std::size_t length = 0;
};

// A frame a worker leaves to the writing side, and where its output goes
// among the chunk's.
struct DeferredFrame {
  std::size_t frame = 0;
  std::size_t outputOffset = 0;
};

// Frames read by the calling thread, then parsed, decoded, counted and
// formatted by one worker, then written by the calling thread.
struct Chunk {
  enum class State { Empty, Filled, Decoding, Done };

  std::span<const std::uint8_t> Bytes(const FrameRecord& frame) const noexcept {
    return std::span(captured).subspan(frame.offset, frame.length);
  }

  State state = State::Empty;
  std::vector<FrameRecord> frames;
  std::vector<std::uint8_t> captured;
  std::string output;
  std::vector<DeferredFrame> deferred;
  std::exception_ptr failure;
};

// An output stream into the string of the chunk a worker is formatting.
class ChunkOutput final : public OutputStream {
 public:
  void Target(std::string& output) noexcept { output_ = &output; }
  void Write(std::string_view text) override { output_->append(text); }
  std::string* AppendTarget() noexcept override { return output_; }

 private:
  std::string* output_ = nullptr;
};

FrameReport ReportOf(const FrameRecord& record, const Datagram& datagram, const DecodedPayload& decoded) {
  FrameReport report;
  report.frameNumber = record.frameNumber;
  report.seconds = record.seconds;
  report.microseconds = record.microseconds;
  report.datagram = &datagram;
  report.decoded = &decoded;
  return report;
}

// A decoder object with the writer of its frames' output and the counts of
// the frames it decoded.
struct FrameStation {
  FrameStation(const PluginLibrary& plugin, const ParallelSettings& settings)
      : decoder(plugin, settings.produceText), writer(MakeFrameWriter(settings.format, settings.produceText, output)) {}

  // Parses, counts and, for a datagram on a bound port, decodes and formats
  // one frame, its output appended to `text`.
  void Process(const FrameRecord& record, std::span<const std::uint8_t> bytes, const ParallelContext& context,
               Statistics& counts, std::string& text) {
    ParsedFrame parsed;
    if (!ParseDecodableFrame(context.dataLinkType, bytes, context.bindings, counts, parsed)) return;
    Decode(record, parsed.datagram, counts, text);
  }

  void Decode(const FrameRecord& record, const Datagram& datagram, Statistics& counts, std::string& text) {
    const DecodedPayload decoded = decoder.Decode(datagram);
    counts.CountDecoded(datagram, decoded);
    output.Target(text);
    writer->Write(ReportOf(record, datagram, decoded));
  }

  FrameDecoder decoder;
  ChunkOutput output;
  std::unique_ptr<FrameWriter> writer;
};

// The chunks in flight, in a ring, and the worker threads. The calling
// thread fills the chunks in capture order and writes them in the same
// order; the workers take the filled ones in turn.
class ChunkPipeline {
 public:
  ChunkPipeline(const PluginLibrary& plugin, const ParallelSettings& settings, const ParallelContext& context)
      : context_(context), chunks_(settings.workers * kChunksPerWorker + kSpareChunks) {
    // Every decoder object is made here, on the calling thread, before any
    // thread starts.
    for (std::size_t index = 0; index < settings.workers; ++index) {
      workers_.push_back(std::make_unique<Worker>(plugin, settings));
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
      threads_.emplace_back([this, owned = worker.get()] { Run(*owned); });
    }
  }

  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  ~ChunkPipeline() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    filled_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // The chunk to fill next, or nullptr while every chunk is in flight.
  Chunk* NextToFill() {
    const std::lock_guard lock(mutex_);
    if (filledCount_ - writtenCount_ == chunks_.size()) return nullptr;
    return &chunks_[filledCount_ % chunks_.size()];
  }

  void Publish() {
    {
      const std::lock_guard lock(mutex_);
      chunks_[filledCount_ % chunks_.size()].state = Chunk::State::Filled;
      ++filledCount_;
    }
    filled_.notify_one();
  }

  bool InFlight() {
    const std::lock_guard lock(mutex_);
    return writtenCount_ != filledCount_;
  }

  // The decoded chunks from the oldest on, in order, waiting for the oldest
  // when `wait`; empty when there is none.
  std::vector<Chunk*>& Decoded(bool wait) {
    decoded_.clear();
    std::unique_lock lock(mutex_);
    const auto oldestDone = [&] {
      return writtenCount_ != filledCount_ && chunks_[writtenCount_ % chunks_.size()].state == Chunk::State::Done;
    };
    if (wait) done_.wait(lock, oldestDone);
    for (std::size_t index = writtenCount_; index != filledCount_; ++index) {
      Chunk& chunk = chunks_[index % chunks_.size()];
      if (chunk.state != Chunk::State::Done) break;
      decoded_.push_back(&chunk);
    }
    return decoded_;
  }

  // Gives the chunks Decoded returned back to be filled anew.
  void Written() {
    const std::lock_guard lock(mutex_);
    for (Chunk* chunk : decoded_) {
      chunk->state = Chunk::State::Empty;
      ++writtenCount_;
    }
    decoded_.clear();
  }

  std::size_t KeptOutputCapacity() const noexcept {
    return std::max(kLeastKeptOutputCapacity, kOutputBudget / chunks_.size());
  }

  // Called for the output a chunk held, once it is written.
  void Release(std::size_t outputBytes) { outputInFlight_.fetch_sub(outputBytes, std::memory_order_relaxed); }

  // The workers' counts added to `statistics`; only once every chunk is written.
  void AddCounts(Statistics& statistics) const {
    for (const std::unique_ptr<Worker>& worker : workers_) statistics.Add(worker->counts);
  }

 private:
  struct Worker {
    Worker(const PluginLibrary& plugin, const ParallelSettings& settings) : station(plugin, settings) {}
    FrameStation station;
    Statistics counts;
  };

  void Run(Worker& worker) {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return stopping_ || decodingCount_ != filledCount_; });
        if (stopping_) return;
        index = decodingCount_++;
        chunks_[index % chunks_.size()].state = Chunk::State::Decoding;
      }
      Chunk& chunk = chunks_[index % chunks_.size()];
      try {
        Process(worker, chunk);
      } catch (...) {
        chunk.failure = std::current_exception();
      }
      bool oldest = false;
      {
        const std::lock_guard lock(mutex_);
        chunk.state = Chunk::State::Done;
        oldest = index == writtenCount_;
      }
      if (oldest) done_.notify_one();
    }
  }

  void Process(Worker& worker, Chunk& chunk) {
    chunk.output.clear();
    chunk.deferred.clear();
    chunk.failure = nullptr;
    for (std::size_t index = 0; index < chunk.frames.size(); ++index) {
      const FrameRecord& record = chunk.frames[index];
      const std::span<const std::uint8_t> bytes = chunk.Bytes(record);
      const DeferredFrame deferred{index, chunk.output.size()};
      if (outputInFlight_.load(std::memory_order_relaxed) > kOutputBudget) {
        chunk.deferred.push_back(deferred);
        continue;
      }
      ParsedFrame parsed;
      if (!ParseDecodableFrame(context_.dataLinkType, bytes, context_.bindings, worker.counts, parsed)) continue;
      if (parsed.datagram.payload.size() > kLargestWorkerPayload) {
        chunk.deferred.push_back(deferred);
        continue;
      }
      worker.station.Decode(record, parsed.datagram, worker.counts, chunk.output);
      outputInFlight_.fetch_add(chunk.output.size() - deferred.outputOffset, std::memory_order_relaxed);
    }
  }

  const ParallelContext& context_;
  std::vector<Chunk> chunks_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable done_;
  // Chunks counted from the start: filled by the calling thread, taken by
  // a worker, written; each at most the one before.
  std::size_t filledCount_ = 0;
  std::size_t decodingCount_ = 0;
  std::size_t writtenCount_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> outputInFlight_{0};
  std::vector<Chunk*> decoded_;
  std::vector<std::thread> threads_;
};

// The calling thread's part: reading frames into chunks, and writing the
// decoded chunks in order, with the frames the workers left it decoded on
// the way.
class OrderedSide {
 public:
  OrderedSide(CaptureSource& source, const PluginLibrary& plugin, const ParallelSettings& settings,
              const ParallelContext& context, OutputStream& out, Statistics& statistics, const AnalysisLimits& limits)
      : source_(source), context_(context), out_(out), statistics_(statistics), limits_(limits),
        station_(plugin, settings) {}

  // Fills `chunk` up to its bounds; false once nothing more is to be read.
  // A read error is kept, to be thrown when every frame before it has been
  // written.
  bool Fill(Chunk& chunk) {
    chunk.frames.clear();
    chunk.captured.clear();
    try {
      while (!finished_ && chunk.frames.size() < framesPerChunk_ && chunk.captured.size() < kChunkCaptureBytes) {
        if (!ReadFrame(chunk)) finished_ = true;
      }
    } catch (const AnalyzerError&) {
      readError_ = std::current_exception();
      finished_ = true;
    }
    return !chunk.frames.empty();
  }

  bool Finished() const noexcept { return finished_; }

  // Writes `chunks` in order; returns the bytes of worker output written.
  std::size_t Write(const std::vector<Chunk*>& chunks, std::size_t keptCapacity) {
    std::size_t workerOutput = 0;
    std::size_t frames = 0;
    blocks_.clear();
    for (Chunk* chunk : chunks) {
      frames += chunk->frames.size();
      if (chunk->failure) {
        Flush();
        std::rethrow_exception(chunk->failure);
      }
      std::size_t written = 0;
      for (const DeferredFrame& deferred : chunk->deferred) {
        blocks_.emplace_back(chunk->output.data() + written, deferred.outputOffset - written);
        written = deferred.outputOffset;
        deferredText_.clear();
        const FrameRecord& record = chunk->frames[deferred.frame];
        station_.Process(record, chunk->Bytes(record), context_, statistics_, deferredText_);
        blocks_.emplace_back(deferredText_);
        Flush();
      }
      blocks_.emplace_back(chunk->output.data() + written, chunk->output.size() - written);
      workerOutput += chunk->output.size();
    }
    Flush();
    for (Chunk* chunk : chunks) {
      if (chunk->output.capacity() > keptCapacity) std::string().swap(chunk->output);
    }
    if (workerOutput != 0) {
      framesPerChunk_ = std::clamp(kChunkOutputBytes * frames / workerOutput, kLeastFramesPerChunk, kMostFramesPerChunk);
    }
    return workerOutput;
  }

  void ThrowReadError() const {
    if (readError_) std::rethrow_exception(readError_);
  }

 private:
  bool ReadFrame(Chunk& chunk) {
    CapturedFrame captured;
    if (!ReadFilteredFrame(source_, statistics_, limits_, frameNumber_, captured)) return false;
    FrameRecord& record = chunk.frames.emplace_back();
    record.frameNumber = frameNumber_;
    record.seconds = captured.seconds;
    record.microseconds = captured.microseconds;
    record.offset = chunk.captured.size();
    record.length = captured.bytes.size();
    chunk.captured.insert(chunk.captured.end(), captured.bytes.begin(), captured.bytes.end());
    return true;
  }

  void Flush() {
    out_.WriteBlocks(blocks_);
    blocks_.clear();
  }

  CaptureSource& source_;
  const ParallelContext& context_;
  OutputStream& out_;
  Statistics& statistics_;
  const AnalysisLimits& limits_;
  FrameStation station_;
  std::uint64_t frameNumber_ = 0;
  std::size_t framesPerChunk_ = kFirstFramesPerChunk;
  bool finished_ = false;
  std::exception_ptr readError_;
  std::vector<std::string_view> blocks_;
  // One frame's output at a time, kept from frame to frame as the writer
  // of a single thread keeps its own.
  std::string deferredText_;
};

// The processors this process may run on.
std::size_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t WorkersFor(unsigned requested) {
  const std::size_t processors = UsableProcessors();
  // One processor is left to the calling thread, which reads and writes.
  if (requested == 0) return std::max<std::size_t>(processors - 1, 1);
  return std::min<std::size_t>(requested, processors);
}

void RunParallelAnalysis(CaptureSource& source, const PortBindings& bindings, const PluginLibrary& plugin,
                         const ParallelSettings& settings, OutputStream& out, Statistics& statistics,
                         const AnalysisLimits& limits) {
  if (settings.workers <= 1 || limits.maxDecodedFrames != 0) {
    // The frame limit counts decoded frames in capture order, which only
    // the one thread knows as it reads.
    FrameDecoder decoder(plugin, settings.produceText);
    const auto writer = MakeFrameWriter(settings.format, settings.produceText, out);
    RunAnalysis(source, bindings, decoder, *writer, statistics, limits);
    return;
  }
  const ParallelContext context{source.DataLinkType(), bindings};
  OrderedSide ordered(source, plugin, settings, context, out, statistics, limits);
  ChunkPipeline pipeline(plugin, settings, context);

  // Write whatever is decoded, in order; read while a chunk is free; wait
  // for the oldest chunk only when there is nothing else to do.
  for (;;) {
    const std::vector<Chunk*>& decoded = pipeline.Decoded(false);
    if (!decoded.empty()) {
      pipeline.Release(ordered.Write(decoded, pipeline.KeptOutputCapacity()));
      pipeline.Written();
      continue;
    }
    if (!ordered.Finished()) {
      if (Chunk* chunk = pipeline.NextToFill()) {
        if (ordered.Fill(*chunk)) pipeline.Publish();
        continue;
      }
    }
    if (!pipeline.InFlight()) break;
    pipeline.Release(ordered.Write(pipeline.Decoded(true), pipeline.KeptOutputCapacity()));
    pipeline.Written();
  }
  pipeline.AddCounts(statistics);
  ordered.ThrowReadError();
}

}  // namespace qvanalyze
