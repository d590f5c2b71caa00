// The output forms of a decoded frame: text for people, with or without the
// attributes, and JSON Lines for programs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "analyzer/core/FrameDecoder.h"
#include "analyzer/core/FrameParser.h"
#include "analyzer/core/OutputStream.h"

namespace qvanalyze {

struct FrameReport {
  std::uint64_t frameNumber = 0;
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;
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
