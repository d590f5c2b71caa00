#include "tests/support/DecoderHarness.h"

#include "decode/FrameDispatch.h"

#include <algorithm>

namespace test {

ExactCopy::ExactCopy(std::span<const BYTE> bytes) : bytes_(new BYTE[bytes.size()]), size_(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

Decoded DecodeFrameBytes(std::span<const BYTE> payload, std::uint32_t port, bool produceText) {
  return DecodeBytes(payload, QV_TEST_DECODER(DecodeFrame), produceText, port);
}

}  // namespace test
