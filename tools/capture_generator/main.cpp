// qvo-make-capture: writes the captures of the sample and test scenarios.
//
//   qvo-make-capture NAME FILE     one capture; pcapng when FILE ends in
//                                  .pcapng (samples keep their own format)
//   qvo-make-capture --frames N NAME FILE
//                                  the capture's frames repeated, each time
//                                  a second after the last, to N frames
//   qvo-make-capture --samples DIR every sample, under its file name
//   qvo-make-capture --list        the names and what each holds
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/capture_generator/Scenarios.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The frames repeated until there are `count`, each repetition shifted to
// begin a second after the previous one ends.
std::vector<qvgen::CaptureFrame> Repeated(const std::vector<qvgen::CaptureFrame>& frames, std::uint64_t count) {
  std::vector<qvgen::CaptureFrame> repeated;
  if (frames.empty()) return repeated;
  const std::int64_t span = frames.back().seconds - frames.front().seconds + 1;
  repeated.reserve(count);
  for (std::int64_t shift = 0; repeated.size() < count; shift += span) {
    for (const qvgen::CaptureFrame& frame : frames) {
      if (repeated.size() == count) break;
      repeated.push_back(frame);
      repeated.back().seconds += shift;
    }
  }
  return repeated;
}

// `frames` 0 writes the capture as it is.
void Write(const qvgen::NamedCapture& named, const std::string& path, std::uint64_t frames) {
  const qvgen::FileFormat format = EndsWith(path, ".pcapng") ? qvgen::FileFormat::Pcapng : qvgen::FileFormat::Pcap;
  const qvgen::Capture capture = named.make(format);
  qvgen::WriteCaptureFile(path, capture.settings, frames == 0 ? capture.frames : Repeated(capture.frames, frames));
}

int Usage() {
  std::fputs("usage: qvo-make-capture [--frames N] NAME FILE | --samples DIR | --list\n", stderr);
  return 2;
}

bool ParseFrameCount(const std::string& text, std::uint64_t& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count > 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::string(argv[1]) == "--list") {
      for (const qvgen::NamedCapture& named : qvgen::Captures()) {
        std::printf("%-18s %s\n", named.name, named.description);
      }
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--samples") {
      for (const qvgen::NamedCapture& named : qvgen::Captures()) {
        if (named.sampleFile != nullptr) Write(named, std::string(argv[2]) + "/" + named.sampleFile, 0);
      }
      return 0;
    }
    std::uint64_t frames = 0;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--frames") {
      if (!ParseFrameCount(argv[2], frames)) return Usage();
      first = 3;
    } else if (argc != 3) {
      return Usage();
    }
    const qvgen::NamedCapture* named = qvgen::FindCapture(argv[first]);
    if (named == nullptr) {
      std::fprintf(stderr, "qvo-make-capture: no capture named %s (see --list)\n", argv[first]);
      return 2;
    }
    Write(*named, argv[first + 1], frames);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qvo-make-capture: %s\n", error.what());
    return 1;
  }
}
