// The captures the generator writes, by name: the committed samples and
// the captures the end-to-end tests make for themselves.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/capture_generator/CaptureFile.h"

namespace qvgen {

struct Capture {
  CaptureSettings settings;
  std::vector<CaptureFrame> frames;
};

struct NamedCapture {
  const char* name;
  // The file name under samples/, or nullptr for a test capture.
  const char* sampleFile;
  const char* description;
  // The file format follows the output file's extension, except for samples.
  Capture (*make)(FileFormat format);
};

std::span<const NamedCapture> Captures();
const NamedCapture* FindCapture(const std::string& name);

}  // namespace qvgen
