// The output forms of a decoded frame: text for people, with or without the
// attributes, and JSON Lines for programs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/parse/FrameParser.h"
#include "analyzer/output/OutputStream.h"

namespace qvanalyze {

struct FrameReport {
  std::uint64_t frameNumber = 0;
  // As the capture gives it: seconds, and a fraction of `fractionDigits` digits.
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;
  int fractionDigits = 6;
  // The fraction in microseconds, for what counts in them.
  std::int64_t Microseconds() const noexcept {
    std::int64_t microseconds = fraction;
    for (int digits = fractionDigits; digits > 6; --digits) microseconds /= 10;
    for (int digits = fractionDigits; digits < 6; ++digits) microseconds *= 10;
    return microseconds;
  }
  const Datagram* datagram = nullptr;
  const DecodedPayload* decoded = nullptr;
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual void Write(const FrameReport& frame) = 0;
};

enum class OutputFormat { Text, TextWithAttributes, JsonLines };

// Makes a writer into a stream: one for each thread that formats frames.
using FrameWriterFactory = std::function<std::unique_ptr<FrameWriter>(OutputStream&)>;

// `withText` only matters for JSON: without it the "text" member is left out.
std::unique_ptr<FrameWriter> MakeFrameWriter(OutputFormat format, bool withText, OutputStream& out);

// The schema's name for an attribute identifier, or "#" and the number.
std::string AttributeName(std::int32_t id);

}  // namespace qvanalyze
