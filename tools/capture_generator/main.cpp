// qvo-make-capture: writes the captures of the sample and test scenarios.
//
//   qvo-make-capture NAME FILE     one capture; pcapng when FILE ends in
//                                  .pcapng (samples keep their own format)
//   qvo-make-capture --samples DIR every sample, under its file name
//   qvo-make-capture --list        the names and what each holds
//   qvo-make-capture --random SEED COUNT FILE
//                                  COUNT random well-formed frames
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "tools/capture_generator/RandomCapture.h"
#include "tools/capture_generator/Scenarios.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

qvgen::FileFormat FormatOf(const std::string& path) {
  return EndsWith(path, ".pcapng") ? qvgen::FileFormat::Pcapng : qvgen::FileFormat::Pcap;
}

void Write(const qvgen::NamedCapture& named, const std::string& path) {
  const qvgen::Capture capture = named.make(FormatOf(path));
  qvgen::WriteCaptureFile(path, capture.settings, capture.frames);
}

int Usage() {
  std::fputs("usage: qvo-make-capture NAME FILE | --samples DIR | --list | --random SEED COUNT FILE\n", stderr);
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

int WriteRandom(const char* seedText, const char* countText, const std::string& path) {
  const std::optional<unsigned long> seed = Number(seedText);
  const std::optional<unsigned long> count = Number(countText);
  if (!seed || !count || *seed > 0xFFFFFFFFu) return Usage();
  const qvgen::Capture capture = qvgen::RandomCapture(static_cast<std::uint32_t>(*seed), *count, FormatOf(path));
  qvgen::WriteCaptureFile(path, capture.settings, capture.frames);
  return 0;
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
        if (named.sampleFile != nullptr) Write(named, std::string(argv[2]) + "/" + named.sampleFile);
      }
      return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--random") return WriteRandom(argv[2], argv[3], argv[4]);
    if (argc != 3) return Usage();
    const qvgen::NamedCapture* named = qvgen::FindCapture(argv[1]);
    if (named == nullptr) {
      std::fprintf(stderr, "qvo-make-capture: no capture named %s (see --list)\n", argv[1]);
      return 2;
    }
    Write(*named, argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qvo-make-capture: %s\n", error.what());
    return 1;
  }
}
