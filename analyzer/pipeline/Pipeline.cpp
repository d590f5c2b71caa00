#include "analyzer/pipeline/Pipeline.h"

namespace qvanalyze {

namespace {

std::vector<std::unique_ptr<ObserverLane>> LanesOf(const Pipeline& pipeline) {
  std::vector<std::unique_ptr<ObserverLane>> lanes;
  for (const FrameObserver* observer : pipeline.observers) lanes.push_back(observer->NewLane());
  return lanes;
}

bool ReadsText(const Pipeline& pipeline) {
  FrameReads reads = pipeline.output.reads;
  for (const FrameObserver* observer : pipeline.observers) reads = reads | observer->Reads();
  return reads.text;
}

// A thread's decoder reports the attributes recorded, for every reader
// that reads them so; straight to the one observer lane that takes them as
// they come, when it alone reads them; or nowhere, when none does.
FrameDecoder DecoderFor(const Pipeline& pipeline, const std::vector<std::unique_ptr<ObserverLane>>& lanes,
                        const Statistics& counts) {
  std::vector<ObserverLane*> readers;
  for (std::size_t index = 0; index < lanes.size(); ++index) {
    if (pipeline.observers[index]->Reads().attributes) readers.push_back(lanes[index].get());
  }
  FrameValueSink* values = readers.size() == 1 ? readers.front()->ValueSink() : nullptr;
  const bool record = pipeline.output.reads.attributes || counts.CountsValues() || readers.size() > 1 ||
                      (readers.size() == 1 && values == nullptr);
  return FrameDecoder(pipeline.plugin, ReadsText(pipeline), record, record ? nullptr : values);
}

class SilentWriter final : public FrameWriter {
 public:
  void Write(const DecodedFrame&) override {}
};

}  // namespace

FrameWriting NoWriting() {
  FrameWriting writing;
  writing.makeWriter = [](OutputStream&) { return std::make_unique<SilentWriter>(); };
  return writing;
}

FrameWriting StandardWriting(OutputFormat format, bool withText) {
  FrameWriting writing;
  writing.reads.text = withText;
  writing.reads.attributes = format != OutputFormat::Text;
  writing.makeWriter = [format, withText](OutputStream& out) { return MakeFrameWriter(format, withText, out); };
  return writing;
}

FrameNotes::FrameNotes(const Pipeline& pipeline) {
  for (const FrameObserver* observer : pipeline.observers) notes_.push_back(observer->NewNote());
}

bool FrameNotes::Any() const noexcept {
  for (const std::unique_ptr<FrameNote>& note : notes_) {
    if (note) return true;
  }
  return false;
}

// The stream a thread's writer writes into: the string the frame's output
// goes to, set for each frame.
class FrameStep::AppendingOutput final : public OutputStream {
 public:
  void Target(std::string& output) noexcept { output_ = &output; }
  void Write(std::string_view text) override { output_->append(text); }
  std::string* AppendTarget() noexcept override { return output_; }

 private:
  std::string* output_ = nullptr;
};

// The lanes are made before the decoder, which may report to one of them.
FrameStep::FrameStep(const Pipeline& pipeline, Statistics& counts)
    : counts_(counts), lanes_(LanesOf(pipeline)),
      decoder_(DecoderFor(pipeline, lanes_, counts)),
      target_(std::make_unique<AppendingOutput>()), writer_(pipeline.output.makeWriter(*target_)) {}

FrameStep::~FrameStep() = default;

bool FrameStep::Run(DecodedFrame& frame, std::string& output, FrameNotes& notes) {
  const DecodedPayload decoded = decoder_.Decode(*frame.datagram);
  frame.decoded = &decoded;
  // Every lane sees every decoded frame, those another hides too.
  bool shown = true;
  for (std::size_t index = 0; index < lanes_.size(); ++index) {
    shown = lanes_[index]->See(frame, notes.Of(index)) && shown;
  }
  if (shown) {
    counts_.CountDecoded(*frame.datagram, decoded);
    target_->Target(output);
    writer_->Write(frame);
  } else {
    counts_.CountSkipped(SkipReason::NotDisplayed);
  }
  // What was decoded lives only as long as this call.
  frame.decoded = nullptr;
  return shown;
}

bool Release(const Pipeline& pipeline, const FrameNotes& notes) {
  bool released = true;
  for (std::size_t index = 0; index < pipeline.observers.size(); ++index) {
    if (const FrameNote* note = notes.Of(index)) released = pipeline.observers[index]->InOrder(*note) && released;
  }
  return released;
}

}  // namespace qvanalyze
