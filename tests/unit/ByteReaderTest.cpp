#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// The bytes in an exactly sized heap block, so that AddressSanitizer sees a
// read past them.
class Block {
 public:
  explicit Block(const std::vector<std::uint8_t>& bytes) : bytes_(new std::uint8_t[bytes.size()]), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  ByteReader Reader() const { return ByteReader(bytes_.get(), size_); }
  std::span<const std::uint8_t> Span() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

const std::vector<std::uint8_t> kEightBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReaderTest, ReadsEitherByteOrder) {
  const Block block(kEightBytes);
  ByteReader big = block.Reader();
  EXPECT_EQ(big.U8(), 0x01);
  EXPECT_EQ(big.U16(), 0x0203);
  EXPECT_EQ(big.U32(), 0x04050607u);
  EXPECT_EQ(big.Remaining(), 1u);

  ByteReader little(block.Span());
  EXPECT_EQ(little.U16Le(), 0x0201);
  EXPECT_EQ(little.U32Le(), 0x06050403u);
  EXPECT_EQ(ByteReader(block.Span()).U64(), 0x0102030405060708u);
  EXPECT_EQ(ByteReader(block.Span()).U64Le(), 0x0807060504030201u);
}

TEST(ByteReaderTest, AReadThatDoesNotFitYieldsNothingAndConsumesNothing) {
  const Block block({0xAA, 0xBB, 0xCC});
  ByteReader reader = block.Reader();
  EXPECT_EQ(reader.U32(), std::nullopt);
  EXPECT_EQ(reader.U32Le(), std::nullopt);
  EXPECT_EQ(reader.Bytes(4), std::nullopt);
  EXPECT_FALSE(reader.Skip(4));
  EXPECT_FALSE(reader.Skip(kHuge));
  EXPECT_FALSE(reader.Fits(kHuge));
  EXPECT_EQ(reader.Sub(kHuge), std::nullopt);
  EXPECT_EQ(reader.PeekU8(3), std::nullopt);
  EXPECT_EQ(reader.PeekU8(kHuge), std::nullopt);
  EXPECT_EQ(reader.Remaining(), 3u);
  EXPECT_EQ(reader.U16(), 0xAABB);
  EXPECT_EQ(reader.U16(), std::nullopt);
  EXPECT_EQ(reader.U8(), 0xCC);
  EXPECT_EQ(reader.U8(), std::nullopt);
}

TEST(ByteReaderTest, UpToReadsStopAtTheEnd) {
  const Block block(kEightBytes);
  ByteReader reader = block.Reader();
  reader.SkipUpTo(6);
  EXPECT_EQ(reader.BytesUpTo(kHuge).size(), 2u);
  reader = block.Reader();
  reader.SkipUpTo(kHuge);
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteReaderTest, ARegionGetsAReaderOfItsOwn) {
  const Block block(kEightBytes);
  ByteReader reader = block.Reader();
  reader.Skip(1);
  ByteReader region = reader.SubUpTo(3);
  EXPECT_EQ(reader.Remaining(), 4u) << "the parent steps past the region";
  EXPECT_EQ(reader.PeekU8(), 0x05);
  EXPECT_EQ(region.Remaining(), 3u);
  EXPECT_EQ(region.U16(), 0x0203);
  EXPECT_EQ(region.U16(), std::nullopt) << "the region ends before the parent's next byte";
  EXPECT_EQ(region.RemainingBytes().size(), 1u);

  ByteReader cut = reader.SubUpTo(10);
  EXPECT_EQ(cut.Remaining(), 4u);
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteReaderTest, ACursorFailsAtItsFirstShortReadAndStaysFailed) {
  const Block block({0x12, 0x34, 0x56, 0x78, 0x9A});
  ByteCursor cursor(block.Reader());
  EXPECT_EQ(cursor.U16(), 0x1234);
  EXPECT_EQ(cursor.U32(), 0u);
  EXPECT_FALSE(cursor.Ok());
  // Three bytes remain, but a failed cursor reads none of them.
  EXPECT_EQ(cursor.U8(), 0u);
  EXPECT_TRUE(cursor.Bytes(1).empty());
  cursor.Skip(0);
  EXPECT_FALSE(cursor.Ok());
  EXPECT_EQ(cursor.Reader().Remaining(), 3u);
}

TEST(ByteReaderTest, ACursorThatFitsLeavesItsReaderPastTheFields) {
  const Block block({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  ByteCursor cursor(block.Span());
  const std::uint16_t first = cursor.U16Le();
  cursor.Skip(1);
  const std::span<const std::uint8_t> bytes = cursor.Bytes(2);
  ASSERT_TRUE(cursor.Ok());
  EXPECT_EQ(first, 0x3412);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(cursor.Reader().Remaining(), 1u);
  EXPECT_EQ(cursor.Reader().PeekU8(), 0xBC);
}

}  // namespace
