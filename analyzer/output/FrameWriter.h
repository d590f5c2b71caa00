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

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual void Write(const DecodedFrame& frame) = 0;
};

enum class OutputFormat { Text, TextWithAttributes, JsonLines };

// Makes a writer into a stream: one for each thread that formats frames.
using FrameWriterFactory = std::function<std::unique_ptr<FrameWriter>(OutputStream&)>;

// `withText` only matters for JSON: without it the "text" member is left out.
std::unique_ptr<FrameWriter> MakeFrameWriter(OutputFormat format, bool withText, OutputStream& out);

// The schema's name for an attribute identifier, or "#" and the number.
std::string AttributeName(std::int32_t id);

}  // namespace qvanalyze
