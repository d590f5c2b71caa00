#include "analyzer/pipeline/ParallelAnalysis.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/PrefetchForWriting.h"
#include "analyzer/pipeline/Analysis.h"
#include "analyzer/pipeline/ReadAndParse.h"

namespace qvanalyze {

namespace {

// A chunk of frames, the unit a worker takes, ends at whichever comes first:
// the frames that make half the chunk's share of the output budget at the
// rate of the frames written so far, within the bounds of frames; or
// kChunkCaptureBytes of captured bytes. Long enough that handing one over
// costs nothing per frame, short enough that the chunks in flight stay
// within the budget.
constexpr std::size_t kFirstFramesPerChunk = 16;
constexpr std::size_t kLeastFramesPerChunk = 16;
constexpr std::size_t kMostFramesPerChunk = 1024;
constexpr std::size_t kChunkCaptureBytes = std::size_t{64} << 10;
// The reader's blocks that chunks in flight refer to their frames in: past
// this many bytes of them the calling thread writes before it reads on. A
// chunk filled after that refers to three blocks more at most (its frames
// before the last make less than kChunkCaptureBytes).
constexpr std::size_t kMostHeldBlockBytes = std::size_t{4} << 20;
// Chunks in flight: two per worker, so that every worker finds one ready
// while the oldest waits to be written, and two more.
constexpr std::size_t kChunksPerWorker = 2;
constexpr std::size_t kSpareChunks = 2;
// A frame with a larger payload is decoded on the writing side, alone, so
// that what a worker formats for one frame stays small whatever it holds.
constexpr std::size_t kLargestWorkerPayload = std::size_t{2} << 10;
// Output formatted by the workers and not yet written, over every chunk:
// past half of it the calling thread writes before it reads on; past all
// of it (frames of huge output) a worker leaves its frames to the writing
// side, which writes each before it decodes the next.
constexpr std::size_t kOutputBudget = std::size_t{4} << 20;
// The storage a chunk's output string keeps once written: its share of the
// budget, so that what the chunks keep stays within it too.
constexpr std::size_t kLeastKeptOutputCapacity = std::size_t{64} << 10;
// The reading thread keeps about this many workers busy at most; more
// would only hold memory.
constexpr std::size_t kMostWorkers = 16;

// Apart by this much, data one thread writes and another reads do not
// share a cache line, nor the pair of lines x86 processors fetch together.
constexpr std::size_t kCacheLineBytes = 128;
// Output a worker formats before it adds it to the count in flight: the
// count, shared by every thread, changes once in this many bytes rather
// than once a frame; each worker tests the budget with its own part added.
constexpr std::size_t kOutputCountingBytes = std::size_t{64} << 10;
// How long a thread that finds nothing to do looks again before it sleeps:
// the work it waits for often comes within some microseconds, and a sleep
// costs the thread that wakes it a system call and the sleeper a wake-up.
constexpr std::chrono::microseconds kSpinTime{50};
constexpr int kSpinsBetweenClockReads = 64;

void RelaxProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// True once `ready` is, false when kSpinTime passed first.
template <typename Ready>
bool SpinUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int spin = 0; spin < kSpinsBetweenClockReads; ++spin) {
      if (ready()) return true;
      RelaxProcessor();
    }
  } while (std::chrono::steady_clock::now() < end);
  return ready();
}

// Where threads with nothing to do wait for another to make something
// ready: each spins a while, counted as spinning, then sleeps on a futex
// (std::atomic::wait), counted as sleeping. Whoever makes something ready
// wakes a sleeper only when none spins, as a spinning thread sees it for
// itself; a thread is counted in one of the two at every moment it waits.
class alignas(kCacheLineBytes) WaitPoint {
 public:
  template <typename Ready>
  void Wait(Ready ready) {
    if (ready()) return;
    spinning_.fetch_add(1);
    if (SpinUntil(ready)) {
      spinning_.fetch_sub(1);
      return;
    }
    sleeping_.fetch_add(1);
    spinning_.fetch_sub(1);
    for (;;) {
      const std::uint32_t seen = word_.load();
      if (ready()) break;
      word_.wait(seen);
    }
    sleeping_.fetch_sub(1);
  }

  std::size_t Sleeping() const noexcept { return sleeping_.load(); }

  // After something was made ready.
  void Raise() noexcept {
    word_.fetch_add(1);
    if (spinning_.load() == 0 && sleeping_.load() != 0) word_.notify_one();
  }

  void RaiseAll() noexcept {
    word_.fetch_add(1);
    word_.notify_all();
  }

 private:
  std::atomic<std::uint32_t> word_{0};
  std::atomic<std::uint32_t> spinning_{0};
  std::atomic<std::uint32_t> sleeping_{0};
};

// How far ahead of the frame it copies the calling thread asks for a
// chunk's lines. A worker read them last, so that each store into them
// waits for its line to come from that worker's cache, and a frame's stores
// fill the store buffer and stall the reading; asked for ahead, to be
// written, the lines come while the frames before are read.
constexpr std::size_t kCopyPrefetchDistance = 1024;

struct FrameRecord {
  std::uint64_t frameNumber = 0;
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  int dataLinkType = 0;
  std::uint32_t wireLength = 0;
  // Its captured bytes where the reader left them, in a block the calling
  // thread holds until the chunk is written; else copied into the chunk's
  // store at `offset`.
  const std::uint8_t* inPlace = nullptr;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// A frame of a chunk left to the writing side; with observers that have a
// part in capture order, any frame decoded; with frames written as
// captured, any frame shown; and where its output lies in the chunk's.
// The writing side looks at these alone: without either, the frames a
// worker decoded need nothing but their output.
struct FrameOutcome {
  std::size_t frame = 0;
  std::size_t outputBegin = 0;
  std::size_t outputEnd = 0;
  bool deferred = false;
  bool shown = false;  // selected by the display filter, if any
};

// Frames read by the calling thread, then parsed, decoded, counted and
// formatted by one worker, then written by the calling thread. Each on
// lines of its own, so that the calling thread filling one does not slow
// the worker decoding the one beside it.
struct alignas(kCacheLineBytes) Chunk {
  std::span<const std::uint8_t> Bytes(const FrameRecord& frame) const noexcept {
    if (frame.inPlace != nullptr) return {frame.inPlace, frame.length};
    return std::span(captured).subspan(frame.offset, frame.length);
  }
  // The frame as captured; its bytes valid until the chunk is filled again.
  FrameImage Image(const FrameRecord& frame) const noexcept {
    return {frame.seconds, frame.fraction, frame.fractionDigits, frame.dataLinkType, frame.wireLength, Bytes(frame)};
  }

  std::vector<FrameRecord> frames;
  // The captured bytes of its frames, in place or copied.
  std::size_t capturedBytes = 0;
  std::vector<std::uint8_t> captured;
  std::string output;
  std::vector<FrameOutcome> outcomes;
  // The observers' notes of each decoded frame, by outcome; kept from one
  // use of the chunk to the next.
  std::vector<FrameNotes> notes;
  std::exception_ptr failure;
  // 1 once a worker is done with it (the calling thread waits on it), back
  // to 0 when it is written.
  std::atomic<std::uint32_t> decoded{0};
};

DecodedFrame PlaceOf(const FrameRecord& record, const Datagram& datagram) {
  DecodedFrame frame;
  frame.frameNumber = record.frameNumber;
  frame.seconds = record.seconds;
  frame.fraction = record.fraction;
  frame.fractionDigits = record.fractionDigits;
  frame.datagram = &datagram;
  return frame;
}

// The chunks in flight, in a ring, and the worker threads. The calling
// thread fills the chunks in capture order and writes them in the same
// order; the workers take the filled ones in turn. The hand-over is a few
// counters, each on lines of its own: no lock, and a wake-up only for a
// thread that has gone to sleep.
class ChunkPipeline {
 public:
  // The workers count values where `statistics` does.
  ChunkPipeline(const Pipeline& pipeline, std::size_t workers, const Statistics& statistics)
      : pipeline_(pipeline), chunks_(workers * kChunksPerWorker + kSpareChunks),
        inOrder_(FrameNotes(pipeline).Any()), writesCapture_(pipeline.capture != nullptr) {
    // Every step is made here, on the calling thread, before any thread
    // starts.
    for (std::size_t index = 0; index < workers; ++index) {
      workers_.push_back(std::make_unique<Worker>(pipeline, statistics.CountsValues()));
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
      threads_.emplace_back([this, owned = worker.get()] { Run(*owned); });
    }
  }

  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  ~ChunkPipeline() {
    fill_.stopping.store(true);
    filledPoint_.RaiseAll();
    for (std::thread& thread : threads_) thread.join();
  }

  // The chunk to fill next, or nullptr while every chunk is in flight or
  // the output waiting to be written is past half the budget.
  Chunk* NextToFill() {
    if (output_.inFlight.load(std::memory_order_relaxed) > kOutputBudget / 2) return nullptr;
    if (filledCount_ - writtenCount_ == chunks_.size()) return nullptr;
    return &chunks_[filledCount_ % chunks_.size()];
  }

  // A filled chunk alone is left to a worker that is awake, busy or
  // spinning, which comes for it next; a sleeper is woken only when every
  // worker sleeps or a second chunk waits. The wake-up costs the calling
  // thread, which every frame waits for, a system call.
  void Publish() {
    ++filledCount_;
    fill_.filled.store(filledCount_);
    if (filledCount_ - take_.taken.load() > 1 || filledPoint_.Sleeping() == workers_.size()) filledPoint_.Raise();
  }

  bool InFlight() const noexcept { return writtenCount_ != filledCount_; }

  // The decoded chunks from the oldest on, in order, waiting for the oldest
  // when `wait`; empty when there is none.
  std::vector<Chunk*>& Decoded(bool wait) {
    decoded_.clear();
    if (wait) WaitForDecoded(writtenCount_);
    for (std::size_t index = writtenCount_; index != filledCount_; ++index) {
      Chunk& chunk = chunks_[index % chunks_.size()];
      if (chunk.decoded.load(std::memory_order_acquire) == 0) break;
      decoded_.push_back(&chunk);
    }
    return decoded_;
  }

  // Gives the chunks Decoded returned back to be filled anew.
  void Written() {
    for (Chunk* chunk : decoded_) {
      chunk->decoded.store(0, std::memory_order_relaxed);
      ++writtenCount_;
    }
    decoded_.clear();
  }

  std::size_t KeptOutputCapacity() const noexcept {
    return std::max(kLeastKeptOutputCapacity, kOutputBudget / chunks_.size());
  }
  std::size_t ChunkOutputBytes() const noexcept { return KeptOutputCapacity() / 2; }

  // Called for the output a chunk held, once it is written.
  void OutputWritten(std::size_t outputBytes) { output_.inFlight.fetch_sub(outputBytes, std::memory_order_relaxed); }

  // The workers' counts added to `statistics`; only once every chunk is written.
  void AddCounts(Statistics& statistics) const {
    for (const std::unique_ptr<Worker>& worker : workers_) statistics.Add(worker->counts);
  }

 private:
  // What one worker reads and writes as it decodes: its own copy of the
  // ports bound, so that nothing it reads for every frame lies beside what
  // another thread writes.
  struct alignas(kCacheLineBytes) Worker {
    Worker(const Pipeline& pipeline, bool countValues)
        : counts(countValues), step(pipeline, counts), bindings(pipeline.bindings) {}
    Statistics counts;
    FrameStep step;
    const PortBindings bindings;
    // Output formatted and not yet added to the count in flight, and that
    // count as this worker last read it.
    std::size_t uncountedOutput = 0;
    std::size_t inFlightSeen = 0;
  };

  void Run(Worker& worker) {
    for (;;) {
      const std::optional<std::size_t> index = Take();
      if (!index) return;
      Chunk& chunk = chunks_[*index % chunks_.size()];
      try {
        Process(worker, chunk);
      } catch (...) {
        chunk.failure = std::current_exception();
      }
      CountOutput(worker);
      chunk.decoded.store(1);
      // The calling thread, asleep on this chunk, is woken; on any other it
      // is not.
      if (awaited_.chunk.load() == *index + 1) chunk.decoded.notify_one();
    }
  }

  // The number of the next filled chunk, taken for this worker; nothing
  // once the pipeline stops. A worker that takes a chunk and leaves more
  // behind wakes another for them, so that the calling thread wakes one
  // worker at most for the chunks it fills while they all sleep.
  std::optional<std::size_t> Take() {
    std::optional<std::size_t> taken;
    filledPoint_.Wait([&] {
      if (fill_.stopping.load(std::memory_order_acquire)) return true;
      std::size_t next = take_.taken.load(std::memory_order_relaxed);
      while (next != fill_.filled.load(std::memory_order_acquire)) {
        if (take_.taken.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) {
          taken = next;
          return true;
        }
      }
      return false;
    });
    // Looked at once this worker no longer counts as waiting: a chunk filled
    // while it was counted as spinning woke nobody.
    if (taken && take_.taken.load() != fill_.filled.load()) filledPoint_.Raise();
    return taken;
  }

  // The calling thread's wait for the chunk `index`: spinning, then asleep
  // on its word with its number told to the workers.
  void WaitForDecoded(std::size_t index) {
    const Chunk& chunk = chunks_[index % chunks_.size()];
    const auto decoded = [&] { return chunk.decoded.load(std::memory_order_acquire) != 0; };
    if (SpinUntil(decoded)) return;
    awaited_.chunk.store(index + 1);
    while (chunk.decoded.load() == 0) chunk.decoded.wait(0);
    awaited_.chunk.store(0, std::memory_order_relaxed);
  }

  // Tested for every frame against the count as the worker last saw it,
  // read afresh only when that is past the budget: the count's line moves
  // between processors once a count rather than once a frame.
  bool PastBudget(Worker& worker) const noexcept {
    if (worker.inFlightSeen + worker.uncountedOutput <= kOutputBudget) return false;
    worker.inFlightSeen = output_.inFlight.load(std::memory_order_relaxed);
    return worker.inFlightSeen + worker.uncountedOutput > kOutputBudget;
  }

  void CountOutput(Worker& worker) noexcept {
    worker.inFlightSeen =
        output_.inFlight.fetch_add(worker.uncountedOutput, std::memory_order_relaxed) + worker.uncountedOutput;
    worker.uncountedOutput = 0;
  }

  void Process(Worker& worker, Chunk& chunk) {
    chunk.output.clear();
    chunk.outcomes.clear();
    chunk.failure = nullptr;
    // One for the chunk, as it is large: each frame's parse sets it whole.
    ParsedFrame parsed;
    for (std::size_t index = 0; index < chunk.frames.size(); ++index) {
      const FrameRecord& record = chunk.frames[index];
      FrameOutcome outcome{index, chunk.output.size(), chunk.output.size(), true, false};
      if (PastBudget(worker)) {
        chunk.outcomes.push_back(outcome);
        continue;
      }
      const FrameUse use =
          ParseDecodableFrame(record.dataLinkType, chunk.Bytes(record), worker.bindings, worker.counts, parsed);
      if (use == FrameUse::Skip) continue;
      // Fragments go to the reassembly, which runs on the writing side in
      // capture order.
      outcome.deferred = use == FrameUse::Reassemble || parsed.datagram.payload.size() > kLargestWorkerPayload;
      if (!outcome.deferred) {
        DecodedFrame frame = PlaceOf(record, parsed.datagram);
        outcome.shown = worker.step.Run(frame, chunk.output, NotesOf(chunk, chunk.outcomes.size()));
        outcome.outputEnd = chunk.output.size();
        worker.uncountedOutput += outcome.outputEnd - outcome.outputBegin;
        if (worker.uncountedOutput >= kOutputCountingBytes) CountOutput(worker);
        if (!inOrder_ && !(writesCapture_ && outcome.shown)) continue;
      }
      chunk.outcomes.push_back(outcome);
    }
  }

  // The chunk's notes for an outcome, made when first needed.
  FrameNotes& NotesOf(Chunk& chunk, std::size_t outcome) const {
    while (chunk.notes.size() <= outcome) chunk.notes.emplace_back(pipeline_);
    return chunk.notes[outcome];
  }

  // What the calling thread writes and the workers read, apart from what
  // the workers write.
  struct alignas(kCacheLineBytes) FillCount {
    // Chunks filled so far.
    std::atomic<std::size_t> filled{0};
    std::atomic<bool> stopping{false};
  };
  struct alignas(kCacheLineBytes) TakeCount {
    // Chunks taken by a worker so far.
    std::atomic<std::size_t> taken{0};
  };
  struct alignas(kCacheLineBytes) OutputCount {
    // Bytes formatted by the workers and not yet written.
    std::atomic<std::size_t> inFlight{0};
  };
  struct alignas(kCacheLineBytes) AwaitedChunk {
    // One more than the number of the chunk the calling thread sleeps on;
    // 0 while it does not sleep.
    std::atomic<std::size_t> chunk{0};
  };

  const Pipeline& pipeline_;
  std::vector<Chunk> chunks_;
  // Whether any observer has a part in capture order, which needs every
  // decoded frame's outcome; and whether the frames are written as
  // captured, which needs every shown frame's.
  const bool inOrder_;
  const bool writesCapture_;
  std::vector<std::unique_ptr<Worker>> workers_;
  FillCount fill_;
  WaitPoint filledPoint_;
  TakeCount take_;
  OutputCount output_;
  AwaitedChunk awaited_;
  // The calling thread's own: chunks filled and written so far.
  alignas(kCacheLineBytes) std::size_t filledCount_ = 0;
  std::size_t writtenCount_ = 0;
  std::vector<Chunk*> decoded_;
  std::vector<std::thread> threads_;
};

// The calling thread's part: reading frames into chunks, and writing the
// decoded chunks in order, with the frames the workers left it decoded on
// the way.
class WritingSide {
 public:
  WritingSide(CaptureSource& source, const Pipeline& pipeline, OutputStream& out, Statistics& statistics)
      : source_(source), pipeline_(pipeline), out_(out), statistics_(statistics), step_(pipeline, statistics),
        notes_(pipeline) {}

  // Fills `chunk` up to its bounds; false once nothing more is to be read.
  // A read error is kept, to be thrown when every frame before it has been
  // written.
  bool Fill(Chunk& chunk) {
    chunk.frames.clear();
    chunk.captured.clear();
    chunk.capturedBytes = 0;
    try {
      while (!finished_ && chunk.frames.size() < framesPerChunk_ && chunk.capturedBytes < kChunkCaptureBytes) {
        if (!ReadFrame(chunk)) finished_ = true;
      }
    } catch (const AnalyzerError&) {
      readError_ = std::current_exception();
      finished_ = true;
    }
    if (chunk.frames.empty()) return false;
    ++filledChunks_;
    return true;
  }

  bool Finished() const noexcept { return finished_; }

  // False while the blocks the chunks in flight refer to are past their
  // bound; only chunks in flight hold any.
  bool MayRead() const noexcept { return heldBlockBytes_ <= kMostHeldBlockBytes; }

  // Writes `chunks` in order; returns the bytes of worker output written.
  std::size_t Write(const std::vector<Chunk*>& chunks, std::size_t keptCapacity, std::size_t chunkOutputBytes) {
    std::size_t workerOutput = 0;
    std::size_t frames = 0;
    blocks_.clear();
    for (Chunk* chunk : chunks) {
      frames += chunk->frames.size();
      if (chunk->failure) {
        Flush();
        std::rethrow_exception(chunk->failure);
      }
      WriteChunk(*chunk);
      workerOutput += chunk->output.size();
    }
    Flush();
    writtenChunks_ += chunks.size();
    LetGoOfWrittenBlocks();
    for (Chunk* chunk : chunks) {
      if (chunk->output.capacity() > keptCapacity) std::string().swap(chunk->output);
    }
    // Frames that made no output (none shown, or none printed, as with -w
    // alone) make chunks as long as the bounds of frames allow.
    framesPerChunk_ = workerOutput == 0 ? kMostFramesPerChunk
                                        : std::clamp(chunkOutputBytes * frames / workerOutput, kLeastFramesPerChunk,
                                                     kMostFramesPerChunk);
    return workerOutput;
  }

  void ThrowReadError() const {
    if (readError_) std::rethrow_exception(readError_);
  }

 private:
  // The chunk's output but that of the frames withheld in capture order,
  // and the frames left to this side decoded in their turn; the frames
  // shown and released written as captured on the way. Only a frame left
  // here or withheld ends a block of the chunk's output.
  void WriteChunk(Chunk& chunk) {
    std::size_t blockBegin = 0;
    for (std::size_t index = 0; index < chunk.outcomes.size(); ++index) {
      const FrameOutcome& outcome = chunk.outcomes[index];
      if (outcome.deferred) {
        blocks_.emplace_back(chunk.output.data() + blockBegin, outcome.outputBegin - blockBegin);
        blockBegin = outcome.outputBegin;
        DecodeDeferred(chunk, chunk.frames[outcome.frame]);
        continue;
      }
      // Every decoded frame is released in order, shown or not.
      const bool released = Release(pipeline_, chunk.notes[index]);
      if (outcome.shown && !released) {
        blocks_.emplace_back(chunk.output.data() + blockBegin, outcome.outputBegin - blockBegin);
        blockBegin = outcome.outputEnd;
      }
      if (outcome.shown && released && pipeline_.capture != nullptr) {
        WriteCapturedAfter(chunk.Image(chunk.frames[outcome.frame]),
                           std::string_view(chunk.output.data() + blockBegin, outcome.outputBegin - blockBegin));
      }
    }
    blocks_.emplace_back(chunk.output.data() + blockBegin, chunk.output.size() - blockBegin);
  }

  // A frame written as captured; when the capture file refuses it, the
  // output of the frames before it, `before` last, is written before the
  // run ends, as on one thread.
  void WriteCapturedAfter(const FrameImage& image, std::string_view before) {
    try {
      WriteCaptured(pipeline_, std::span(&image, 1));
    } catch (const AnalyzerError&) {
      blocks_.push_back(before);
      Flush();
      throw;
    }
  }

  // A frame left to this side: everything a worker would have done, and
  // its output written before the next frame is decoded.
  void DecodeDeferred(const Chunk& chunk, const FrameRecord& record) {
    ParsedFrame parsed;
    const FrameImage image = chunk.Image(record);
    const FrameUse use = ParseDecodableFrame(image.dataLinkType, image.bytes, pipeline_.bindings, statistics_, parsed);
    if (use == FrameUse::Skip) return;
    std::span<const FrameImage> frames(&image, 1);
    if (use == FrameUse::Reassemble &&
        !ReassembleFragment(image, pipeline_.bindings, statistics_, pipeline_.reassembly, parsed, frames)) {
      return;
    }
    deferredText_.clear();
    DecodedFrame frame = PlaceOf(record, parsed.datagram);
    const bool shown = step_.Run(frame, deferredText_, notes_);
    const bool released = Release(pipeline_, notes_);
    if (!shown || !released) return;
    try {
      WriteCaptured(pipeline_, frames);
    } catch (const AnalyzerError&) {
      Flush();
      throw;
    }
    blocks_.emplace_back(deferredText_);
    Flush();
  }

  bool ReadFrame(Chunk& chunk) {
    CapturedFrame captured;
    if (!ReadFilteredFrame(source_, statistics_, pipeline_.reading, frameNumber_, captured)) return false;
    if (prefetchForWriting_) PrefetchAhead(chunk, captured.block == nullptr ? captured.bytes.size() : 0);
    FrameRecord& record = chunk.frames.emplace_back();
    record.frameNumber = frameNumber_;
    record.seconds = captured.seconds;
    record.fraction = captured.fraction;
    record.fractionDigits = captured.fractionDigits;
    record.dataLinkType = captured.dataLinkType;
    record.wireLength = captured.wireLength;
    record.length = captured.bytes.size();
    chunk.capturedBytes += captured.bytes.size();
    if (captured.block != nullptr) {
      Hold(*captured.block);
      record.inPlace = captured.bytes.data();
      return true;
    }
    record.offset = chunk.captured.size();
    chunk.captured.insert(chunk.captured.end(), captured.bytes.begin(), captured.bytes.end());
    return true;
  }

  // Holds `block` for the chunk being filled, the number filledChunks_:
  // the blocks come in the order of the chunks that refer to them.
  void Hold(const CaptureBlockReference& block) {
    if (heldBlocks_.empty() || heldBlocks_.back().block != block) {
      heldBlocks_.push_back({block, filledChunks_});
      heldBlockBytes_ += block->heldBytes;
      return;
    }
    heldBlocks_.back().lastChunk = filledChunks_;
  }

  void LetGoOfWrittenBlocks() noexcept {
    while (!heldBlocks_.empty() && heldBlocks_.front().lastChunk < writtenChunks_) {
      heldBlockBytes_ -= heldBlocks_.front().block->heldBytes;
      heldBlocks_.pop_front();
    }
  }

  // The lines of the chunk's store that the frames after this one, of
  // `frameBytes` or so, will take (none for frames left in place), and of
  // its records as many frames on.
  static void PrefetchAhead(const Chunk& chunk, std::size_t frameBytes) noexcept {
    const std::size_t from = chunk.captured.size() + kCopyPrefetchDistance;
    if (frameBytes != 0 && from < chunk.captured.capacity()) {
      PrefetchForWriting(chunk.captured.data() + from,
                         std::min(chunk.captured.capacity() - from, frameBytes + kPrefetchLineBytes));
    }
    const std::size_t record = chunk.frames.size() + kCopyPrefetchDistance / sizeof(FrameRecord);
    if (record < chunk.frames.capacity()) PrefetchForWriting(chunk.frames.data() + record, sizeof(FrameRecord));
  }

  void Flush() {
    out_.WriteBlocks(blocks_);
    blocks_.clear();
  }

  CaptureSource& source_;
  const Pipeline& pipeline_;
  OutputStream& out_;
  Statistics& statistics_;
  FrameStep step_;
  FrameNotes notes_;
  std::uint64_t frameNumber_ = 0;
  std::size_t framesPerChunk_ = kFirstFramesPerChunk;
  const bool prefetchForWriting_ = CanPrefetchForWriting();
  bool finished_ = false;
  std::exception_ptr readError_;
  // The blocks the chunks not yet written refer to, each with the number
  // of the last chunk that does, and the bytes they take.
  struct HeldBlock {
    CaptureBlockReference block;
    std::uint64_t lastChunk = 0;
  };
  std::deque<HeldBlock> heldBlocks_;
  std::size_t heldBlockBytes_ = 0;
  std::uint64_t filledChunks_ = 0;
  std::uint64_t writtenChunks_ = 0;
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
  const std::size_t processors = std::min(UsableProcessors(), kMostWorkers);
  // One processor is left to the calling thread, which reads and writes.
  if (requested == 0) return std::clamp<std::size_t>(processors - 1, 1, kMostAutomaticWorkers);
  return std::min<std::size_t>(requested, processors);
}

void RunParallelAnalysis(CaptureSource& source, const Pipeline& pipeline, std::size_t workers, OutputStream& out,
                         Statistics& statistics) {
  if (workers <= 1 || pipeline.maxDecodedFrames != 0) {
    // The frame limit counts decoded frames in capture order, which only
    // the one thread knows as it reads.
    RunAnalysis(source, pipeline, out, statistics);
    return;
  }
  WritingSide ordered(source, pipeline, out, statistics);
  ChunkPipeline chunks(pipeline, workers, statistics);

  // Write whatever is decoded, in order; read while a chunk is free; wait
  // for the oldest chunk only when there is nothing else to do.
  for (;;) {
    const std::vector<Chunk*>& decoded = chunks.Decoded(false);
    if (!decoded.empty()) {
      chunks.OutputWritten(ordered.Write(decoded, chunks.KeptOutputCapacity(), chunks.ChunkOutputBytes()));
      chunks.Written();
      continue;
    }
    if (!ordered.Finished()) {
      if (Chunk* chunk = ordered.MayRead() ? chunks.NextToFill() : nullptr) {
        if (ordered.Fill(*chunk)) chunks.Publish();
        continue;
      }
    }
    if (!chunks.InFlight()) break;
    chunks.OutputWritten(ordered.Write(chunks.Decoded(true), chunks.KeptOutputCapacity(), chunks.ChunkOutputBytes()));
    chunks.Written();
  }
  chunks.AddCounts(statistics);
  ordered.ThrowReadError();
}

}  // namespace qvanalyze
