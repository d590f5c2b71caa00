/*
 * Runs a capture through the pipeline on the calling thread, one frame at a time. The loop reads
 * the next decodable frame, has the step decode and format it, lets the observers with a part in
 * capture order judge it, and only then writes it. The in-memory entry point wraps that loop with
 * its own counters and reassembler and turns an AnalyzerError into a string in its result.
 */
#include "analyzer/pipeline/Analysis.h"

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/pipeline/ReadAndParse.h"

namespace qvanalyze {

namespace {

// The result points at `datagram` rather than copying it, so the parsed frame must outlive it.
DecodedFrame PlaceOf(std::uint64_t frameNumber, const CapturedFrame& captured, const Datagram& datagram) {
  DecodedFrame frame;
  frame.frameNumber = frameNumber;
  frame.seconds = captured.seconds;
  frame.fraction = captured.fraction;
  frame.fractionDigits = captured.fractionDigits;
  frame.datagram = &datagram;
  return frame;
}

}  // namespace

// Each frame's output goes straight into the stream's own string where it
// has one, and is taken back when the frame is withheld.
void RunAnalysis(CaptureSource& source, const Pipeline& pipeline, OutputStream& out, Statistics& statistics) {
  FrameStep step(pipeline, statistics);
  FrameNotes notes(pipeline);
  const bool inOrder = notes.Any();
  std::string scratch;
  CapturedFrame captured;
  ParsedFrame parsed;
  std::span<const FrameImage> frames;
  std::uint64_t frameNumber = 0;
  std::uint64_t written = 0;
  while (ReadDecodableFrame(source, pipeline, statistics, frameNumber, captured, parsed, frames)) {
    std::string* output = out.AppendTarget();
    if (output == nullptr) {
      scratch.clear();
      output = &scratch;
    }
    // The stream's string may still hold earlier frames, so taking this one back cuts to here, not
    // to empty.
    const std::size_t begin = output->size();
    DecodedFrame frame = PlaceOf(frameNumber, captured, parsed.datagram);
    const bool shown = step.Run(frame, *output, notes);
    // Asked before `shown` is looked at, so the observers in capture order get hidden frames too.
    if (inOrder && !Release(pipeline, notes)) {
      output->resize(begin);
    } else if (shown) {
      // A frame the capture file refuses is not printed either, as on
      // several threads.
      try {
        WriteCaptured(pipeline, frames);
      } catch (const AnalyzerError&) {
        output->resize(begin);
        throw;
      }
      if (output == &scratch) out.Write(scratch);
      out.EndOfFrame();
      ++written;
    }
    // Counts frames written, not decoded: with a limit of 2 and the second of three frames hidden,
    // the run stops after the third. 0 sets no limit.
    if (pipeline.maxDecodedFrames != 0 && written >= pipeline.maxDecodedFrames) break;
  }
}

InMemoryResult AnalyzeCaptureInMemory(const PluginLibrary& plugin, const PortBindings& bindings,
                                      std::span<const std::uint8_t> capture, const InMemoryOptions& options,
                                      OutputStream& out) {
  // Declared outside the try, as are the counters, so a run that fails still reports what it
  // reached.
  InMemoryResult result;
  Statistics statistics;
  Reassembler reassembler(options.reassembly);
  try {
    CaptureSource source = CaptureSource::OpenMemory(capture, "capture in memory");
    Pipeline pipeline(plugin, bindings, StandardWriting(options.format, options.produceText));
    pipeline.maxDecodedFrames = options.maxDecodedFrames;
    pipeline.reassembly = &reassembler;
    RunAnalysis(source, pipeline, out, statistics);
  } catch (const AnalyzerError& error) {
    result.error = error.what();
  }
  // Must come before the counters are copied, or fragments still waiting would be missing from
  // them.
  reassembler.Finish();
  result.reassembly = reassembler.Counters();
  result.framesRead = statistics.FramesRead();
  result.framesDecoded = statistics.FramesDecoded();
  return result;
}

}  // namespace qvanalyze
