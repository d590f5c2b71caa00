// qvo-make-capture: writes the captures of the sample and test scenarios.
//
//   qvo-make-capture NAME FILE     one capture; pcapng when FILE ends in
//                                  .pcapng (samples keep their own format)
//   qvo-make-capture --frames N NAME FILE
//                                  the capture's frames repeated, each time
//                                  a second after the last, to N frames
//   qvo-make-capture --samples DIR every sample, under its file name
//   qvo-make-capture --list        the names and what each holds
//   qvo-make-capture --random SEED COUNT FILE
//                                  COUNT random well-formed frames
//   qvo-make-capture --operator-sessions SEED SESSIONS FILE
//                                  an operator's SESSIONS sessions at once
//   qvo-make-capture --help        the usage, on stdout
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "tools/capture_generator/OperatorSessions.h"
#include "tools/capture_generator/RandomCapture.h"
#include "tools/capture_generator/Scenarios.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

qvgen::FileFormat FormatOf(const std::string& path) {
  return EndsWith(path, ".pcapng") ? qvgen::FileFormat::Pcapng : qvgen::FileFormat::Pcap;
}

// The capture written as it is, or with `frames` not 0, its frames repeated
// until there are that many, each repetition shifted to begin a second
// after the previous one ends; written as they are made, so that a capture
// of any length takes the memory of one repetition.
void Write(const qvgen::NamedCapture& named, const std::string& path, std::uint64_t frames = 0) {
  const qvgen::Capture capture = named.make(FormatOf(path));
  qvgen::CaptureFileWriter writer(path, capture.settings);
  if (frames == 0) frames = capture.frames.size();
  if (!capture.frames.empty()) {
    const std::int64_t span = capture.frames.back().seconds - capture.frames.front().seconds + 1;
    std::uint64_t written = 0;
    for (std::int64_t shift = 0; written < frames; shift += span) {
      for (const qvgen::CaptureFrame& frame : capture.frames) {
        if (written == frames) break;
        qvgen::CaptureFrame shifted = frame;
        shifted.seconds += shift;
        writer.Write(shifted);
        ++written;
      }
    }
  }
  writer.Close();
}

constexpr char kUsage[] =
    "usage: qvo-make-capture [--frames N] NAME FILE | --samples DIR | --list | --random SEED COUNT FILE\n"
    "       qvo-make-capture --operator-sessions SEED SESSIONS FILE | --help\n"
    "  NAME FILE            the capture NAME (see --list); pcapng when FILE ends in .pcapng\n"
    "  --frames N NAME FILE its frames repeated to N frames, each time a second after the last\n"
    "  --samples DIR        every sample, under its file name\n"
    "  --list               the names of the captures and what each holds\n"
    "  --random SEED COUNT FILE\n"
    "                       COUNT random well-formed frames, the same for the same SEED\n"
    "  --operator-sessions SEED SESSIONS FILE\n"
    "                       an operator's SESSIONS sessions at once\n"
    "  --help               this text\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole decimal number, or nothing.
std::optional<unsigned long> Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || text[0] == '-') return std::nullopt;
  return value;
}

int WriteOperator(const char* seedText, const char* sessionsText, const std::string& path) {
  const std::optional<unsigned long> seed = Number(seedText);
  const std::optional<unsigned long> sessions = Number(sessionsText);
  if (!seed || !sessions || *seed > 0xFFFFFFFFu || *sessions > 0xFFFFFFFFu) return Usage();
  const qvgen::Capture capture = qvgen::OperatorCapture(static_cast<std::uint32_t>(*seed),
                                                        static_cast<std::uint32_t>(*sessions), FormatOf(path));
  qvgen::WriteCaptureFile(path, capture.settings, capture.frames);
  return 0;
}

int WriteRandom(const char* seedText, const char* countText, const std::string& path) {
  const std::optional<unsigned long> seed = Number(seedText);
  const std::optional<unsigned long> count = Number(countText);
  if (!seed || !count || *seed > 0xFFFFFFFFu) return Usage();
  qvgen::WriteRandomCapture(static_cast<std::uint32_t>(*seed), *count, path, FormatOf(path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--list") {
      for (const qvgen::NamedCapture& named : qvgen::Captures()) {
        std::printf("%-18s %s\n", named.name, named.description);
      }
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--samples") {
      for (const qvgen::NamedCapture& named : qvgen::Captures()) {
        if (named.sampleFile != nullptr) Write(named, std::string(argv[2]) + "/" + named.sampleFile);
      }
      return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--random") return WriteRandom(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--operator-sessions") return WriteOperator(argv[2], argv[3], argv[4]);
    std::uint64_t frames = 0;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--frames") {
      const std::optional<unsigned long> count = Number(argv[2]);
      if (!count || *count == 0) return Usage();
      frames = *count;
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
