// The compressed forms a capture is recognised in, one row each: the
// stream's first bytes and the library that reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyzer/capture/CaptureInput.h"

namespace qvanalyze {

struct CompressionFormat {
  const char* name;
  std::span<const std::uint8_t> magic;
  // `input` reads the stored bytes, the magic first; `fileName` names the
  // file in errors.
  std::unique_ptr<Decompressor> (*make)(StoredBytesReader input, const std::string& fileName);
};

std::span<const CompressionFormat> CompressionFormats();

}  // namespace qvanalyze
