// Runs one extension or attribute decoder directly over bytes held in an
// exactly sized heap block, so that AddressSanitizer sees any read past them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "decode/FrameOutput.h"
#include "tests/support/HostFakes.h"

namespace test {

struct Decoded {
  std::size_t result;  // what the decoder returned
  std::string text;
  std::vector<SinkCall> calls;
};

// `decode` takes (ByteReader, FrameOutput&) and returns a count.
template <typename Decode>
Decoded DecodeBytes(const std::vector<BYTE>& bytes, Decode decode, bool produceText = true) {
  const std::unique_ptr<BYTE[]> copy(new BYTE[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  RecordingSink sink;
  TextRecord text(produceText);
  FrameOutput out(&sink, &text.record);
  const std::size_t result = decode(ByteReader(copy.get(), bytes.size()), out);
  EXPECT_FALSE(sink.badTrailingArguments);
  return Decoded{result, text.Text(), std::move(sink.calls)};
}

// The first `count` bytes.
inline std::vector<BYTE> Prefix(const std::vector<BYTE>& bytes, std::size_t count) {
  return std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

inline std::vector<BYTE> Concat(std::vector<BYTE> first, const std::vector<BYTE>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

inline std::vector<BYTE> Chars(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

}  // namespace test
