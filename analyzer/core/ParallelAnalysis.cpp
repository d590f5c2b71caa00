#include "analyzer/core/ParallelAnalysis.h"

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

// A batch ends at whichever comes first; with two batches in flight, the
// frames held at once stay within twice these.
constexpr std::size_t kFramesPerWorkerInBatch = 64;
constexpr std::size_t kMostFramesInBatch = 1024;
constexpr std::size_t kBatchPayloadBytes = std::size_t{1} << 20;
// An output string that a very large frame has grown past this gives its
// storage back, so that one such frame does not hold memory for the rest of
// the run.
constexpr std::size_t kKeptOutputCapacity = std::size_t{16} << 10;

// One frame of a batch: read and parsed by the calling thread, decoded,
// counted and formatted by a worker, written by the calling thread.
struct FrameSlot {
  std::uint64_t frameNumber = 0;
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  Datagram datagram;              // its payload lies in the batch's payload store
  std::size_t payloadOffset = 0;  // where, once the batch is read
  std::string output;             // the frame as the writer formats it
  bool shown = false;             // selected by the display filter, if any
  std::unique_ptr<FrameTapRecord> tapRecord;  // with a tap: what it condensed of the frame
};

struct Batch {
  std::vector<FrameSlot> slots;
  std::size_t frames = 0;
  std::vector<std::uint8_t> payloads;

  void Clear() noexcept {
    frames = 0;
    payloads.clear();
  }
};

// An output stream into the string of the frame a worker is formatting.
class SlotOutput final : public OutputStream {
 public:
  void Target(std::string& output) noexcept { output_ = &output; }
  void Write(std::string_view text) override { output_->append(text); }
  std::string* AppendTarget() noexcept override { return output_; }

 private:
  std::string* output_ = nullptr;
};

// What one worker owns: its decoder object, its writer and the counts of
// the frames it decoded.
struct Worker {
  Worker(const PluginLibrary& plugin, const ParallelSettings& settings, const AnalysisLimits& limits)
      : decoder(plugin, settings.produceText),
        writer(settings.makeWriter ? settings.makeWriter(output)
                                   : MakeFrameWriter(settings.format, settings.produceText, output)),
        selector(limits.selectFrames ? limits.selectFrames() : nullptr), tap(limits.tap) {}

  void Process(FrameSlot& slot) {
    const DecodedPayload decoded = decoder.Decode(slot.datagram);
    slot.output.clear();

    FrameReport report;
    report.frameNumber = slot.frameNumber;
    report.seconds = slot.seconds;
    report.fraction = slot.fraction;
    report.fractionDigits = slot.fractionDigits;
    report.datagram = &slot.datagram;
    report.decoded = &decoded;
    // The tap sees every decoded frame, those the display filter hides too.
    if (tap != nullptr) tap->Condense(report, *slot.tapRecord);
    slot.shown = !selector || selector->Selects(report);
    if (!slot.shown) {
      statistics.CountSkipped(SkipReason::NotDisplayed);
      return;
    }
    statistics.CountDecoded(slot.datagram, decoded);
    output.Target(slot.output);
    writer->Write(report);
  }

  FrameDecoder decoder;
  SlotOutput output;
  std::unique_ptr<FrameWriter> writer;
  std::unique_ptr<FrameSelector> selector;
  const FrameTap* tap;
  Statistics statistics;
};

// The worker threads and the batch they share. A batch is handed over with
// Start and taken back with Wait; in between, the workers take its frames
// one at a time.
class WorkerTeam {
 public:
  WorkerTeam(const PluginLibrary& plugin, const ParallelSettings& settings, const AnalysisLimits& limits) {
    // Every decoder object is made here, on the calling thread, before any
    // thread starts.
    for (std::size_t index = 0; index < settings.workers; ++index) {
      workers_.push_back(std::make_unique<Worker>(plugin, settings, limits));
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
      threads_.emplace_back([this, owned = worker.get()] { Run(*owned); });
    }
  }

  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  ~WorkerTeam() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    batchReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Start(Batch& batch) {
    {
      const std::lock_guard lock(mutex_);
      batch_ = &batch;
      nextFrame_.store(0, std::memory_order_relaxed);
      finishedWorkers_ = 0;
      ++generation_;
    }
    batchReady_.notify_all();
  }

  // The workers' counts added to `statistics`; only between batches.
  void AddCounts(Statistics& statistics) const {
    for (const std::unique_ptr<Worker>& worker : workers_) statistics.Add(worker->statistics);
  }

  // Rethrows what a worker threw.
  void Wait() {
    std::unique_lock lock(mutex_);
    batchDone_.wait(lock, [&] { return finishedWorkers_ == workers_.size(); });
    batch_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Run(Worker& worker) {
    std::uint64_t seenGeneration = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      batchReady_.wait(lock, [&] { return stopping_ || generation_ != seenGeneration; });
      if (stopping_) return;
      seenGeneration = generation_;
      Batch& batch = *batch_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        for (std::size_t index; (index = nextFrame_.fetch_add(1, std::memory_order_relaxed)) < batch.frames;) {
          worker.Process(batch.slots[index]);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
      if (++finishedWorkers_ == workers_.size()) batchDone_.notify_one();
    }
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable batchReady_;
  std::condition_variable batchDone_;
  Batch* batch_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t finishedWorkers_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::atomic<std::size_t> nextFrame_{0};
};

// The calling thread's part: reading frames into batches, and writing them.
class BatchReader {
 public:
  BatchReader(CaptureSource& source, const PortBindings& bindings, Statistics& statistics,
              const AnalysisLimits& limits, std::size_t framesPerBatch)
      : source_(source), bindings_(bindings), statistics_(statistics), limits_(limits),
        framesPerBatch_(framesPerBatch) {}

  // Whether a batch can be read before the one in flight is settled: with
  // a frame limit, only as many frames as could still be shown if every
  // frame in flight were.
  bool CanReadAhead() const noexcept { return !finished_ && Budget() > 0; }

  // Fills `batch` up to its bounds and the frame limit's budget; false once
  // nothing more is to be read. A read error is kept, to be thrown when
  // every frame before it has been written.
  bool Fill(Batch& batch) {
    batch.Clear();
    if (batch.slots.size() < framesPerBatch_) batch.slots.resize(framesPerBatch_);
    const std::uint64_t budget = Budget();
    try {
      while (!finished_ && batch.frames < framesPerBatch_ && batch.frames < budget &&
             batch.payloads.size() < kBatchPayloadBytes) {
        if (!ReadDecodableFrame(source_, bindings_, statistics_, limits_, frameNumber_, captured_, parsed_)) {
          finished_ = true;
          break;
        }
        Keep(batch);
        ++framesUnsettled_;
      }
    } catch (const AnalyzerError&) {
      readError_ = std::current_exception();
      finished_ = true;
    }
    // The payloads are in place only now: the store may have moved while it grew.
    for (std::size_t index = 0; index < batch.frames; ++index) {
      FrameSlot& slot = batch.slots[index];
      slot.datagram.payload = std::span(batch.payloads).subspan(slot.payloadOffset, slot.datagram.payload.size());
    }
    return batch.frames > 0;
  }

  // Takes the decoded batch's shown frames into the count the limit bounds.
  void Settle(const Batch& batch) {
    for (std::size_t index = 0; index < batch.frames; ++index) {
      --framesUnsettled_;
      if (batch.slots[index].shown) ++framesShown_;
    }
    if (limits_.maxDecodedFrames != 0 && framesShown_ >= limits_.maxDecodedFrames) finished_ = true;
  }

  void ThrowReadError() const {
    if (readError_) std::rethrow_exception(readError_);
  }

 private:
  std::uint64_t Budget() const noexcept {
    if (limits_.maxDecodedFrames == 0) return UINT64_MAX;
    const std::uint64_t committed = framesShown_ + framesUnsettled_;
    return committed >= limits_.maxDecodedFrames ? 0 : limits_.maxDecodedFrames - committed;
  }

  void Keep(Batch& batch) {
    FrameSlot& slot = batch.slots[batch.frames++];
    slot.frameNumber = frameNumber_;
    slot.seconds = captured_.seconds;
    slot.fraction = captured_.fraction;
    slot.fractionDigits = captured_.fractionDigits;
    slot.datagram = parsed_.datagram;
    slot.payloadOffset = batch.payloads.size();
    if (limits_.tap != nullptr && !slot.tapRecord) slot.tapRecord = limits_.tap->NewRecord();
    batch.payloads.insert(batch.payloads.end(), parsed_.datagram.payload.begin(), parsed_.datagram.payload.end());
  }

  CaptureSource& source_;
  const PortBindings& bindings_;
  Statistics& statistics_;
  const AnalysisLimits& limits_;
  const std::size_t framesPerBatch_;
  CapturedFrame captured_;
  ParsedFrame parsed_;
  std::uint64_t frameNumber_ = 0;
  // Frames read whose batch is not settled yet, and frames shown so far.
  std::uint64_t framesUnsettled_ = 0;
  std::uint64_t framesShown_ = 0;
  bool finished_ = false;
  std::exception_ptr readError_;
};

void WriteBatch(Batch& batch, OutputStream& out, FrameTap* tap) {
  for (std::size_t index = 0; index < batch.frames; ++index) {
    FrameSlot& slot = batch.slots[index];
    // The tap takes every frame in order, shown or not.
    const bool tapAccepts = tap == nullptr || tap->Accept(*slot.tapRecord);
    if (!slot.shown || !tapAccepts) continue;
    out.Write(slot.output);
    out.EndOfFrame();
    if (slot.output.capacity() > kKeptOutputCapacity) std::string().swap(slot.output);
  }
  batch.frames = 0;
}

}  // namespace

void RunParallelAnalysis(CaptureSource& source, const PortBindings& bindings, const PluginLibrary& plugin,
                         const ParallelSettings& settings, OutputStream& out, Statistics& statistics,
                         const AnalysisLimits& limits) {
  const std::size_t workers = std::max<std::size_t>(settings.workers, 1);
  const std::size_t framesPerBatch = std::min(kMostFramesInBatch, kFramesPerWorkerInBatch * workers);
  // The batches outlive the team, whose threads may still be decoding one
  // when an exception leaves this function.
  Batch batches[2];
  ParallelSettings teamSettings = settings;
  teamSettings.workers = workers;
  WorkerTeam team(plugin, teamSettings, limits);
  BatchReader reader(source, bindings, statistics, limits, framesPerBatch);

  // While the workers decode one batch, the other is written and read anew.
  std::size_t decoding = 0;
  bool more = reader.Fill(batches[decoding]);
  if (more) team.Start(batches[decoding]);
  while (more) {
    Batch& next = batches[1 - decoding];
    // With a frame limit and a display filter, the next batch may have to
    // wait for this one's count of shown frames.
    const bool readAhead = reader.CanReadAhead();
    bool nextHasFrames = readAhead && reader.Fill(next);
    team.Wait();
    reader.Settle(batches[decoding]);
    if (!readAhead) nextHasFrames = reader.Fill(next);
    if (nextHasFrames) team.Start(next);
    WriteBatch(batches[decoding], out, limits.tap);
    decoding = 1 - decoding;
    more = nextHasFrames;
  }
  team.AddCounts(statistics);
  reader.ThrowReadError();
}

}  // namespace qvanalyze
