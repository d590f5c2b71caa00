// Runs a decoder over bytes held in an exactly sized heap block, so that
// AddressSanitizer sees any read past them, and cuts payloads at every
// length.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decode/Decoders.h"
#include "tests/support/HostFakes.h"

namespace test {

// A copy of some bytes in a heap block of exactly their size.
class ExactCopy {
 public:
  explicit ExactCopy(std::span<const BYTE> bytes);
  ByteReader Reader() const noexcept { return ByteReader(bytes_.get(), size_); }

 private:
  std::unique_ptr<BYTE[]> bytes_;
  std::size_t size_;
};

struct Decoded {
  std::size_t consumed;  // where the decoder left its reader
  std::string text;
  std::vector<SinkCall> calls;
};

// A decoder template, `name`, as a value that takes either frame output.
#define QV_TEST_DECODER(name) \
  [](ByteReader bytes, auto& out, const Protocol& protocol) { return name(bytes, out, protocol); }

// `decode` is called as a decoder is, (ByteReader, FrameOutput<kText>&,
// const Protocol&) returning the reader it leaves, with the frame output
// `produceText` asks for and the protocol of `port`. A decoder template is
// passed as QV_TEST_DECODER(name).
template <typename Decode>
Decoded DecodeBytes(std::span<const BYTE> bytes, Decode decode, bool produceText = true,
                    std::uint32_t port = kA11Port) {
  const ExactCopy copy(bytes);
  RecordingSink sink;
  TextRecord text(produceText);
  const ByteReader reader = WithFrameOutput(
      &sink, &text.record, [&](auto& out) { return decode(copy.Reader(), out, ProtocolOfPort(port)); });
  EXPECT_FALSE(sink.badTrailingArguments);
  return Decoded{bytes.size() - reader.Remaining(), text.Text(), std::move(sink.calls)};
}

// A whole payload through DecodeFrame.
Decoded DecodeFrameBytes(std::span<const BYTE> payload, std::uint32_t port, bool produceText = true);

// Calls `check` with every first part of `bytes`, from none of them to all,
// each of which the decoding helpers above copy into a block of its size.
template <typename Check>
void ForEachCut(std::span<const BYTE> bytes, Check check) {
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    SCOPED_TRACE(testing::Message() << "cut to " << count << " of " << bytes.size() << " bytes");
    check(bytes.first(count));
  }
}

inline std::vector<BYTE> Concat(std::vector<BYTE> first, const std::vector<BYTE>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

inline std::vector<BYTE> Chars(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

}  // namespace test
