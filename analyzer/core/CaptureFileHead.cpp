#include "analyzer/core/CaptureFileHead.h"

#include <optional>

#include "analyzer/core/PcapngFormat.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

constexpr int kMicrosecondDigits = 6;
constexpr int kMostFractionDigits = 9;

// The pcap file header's magic numbers, as read in the file's order.
constexpr std::uint32_t kPcapNanoseconds = 0xA1B23C4D;

using namespace pcapng;

// The byte order of a pcapng section, from its byte-order magic.
struct Section {
  bool bigEndian = false;
};

std::uint32_t Word(ByteCursor& cursor, Section section) { return section.bigEndian ? cursor.U32() : cursor.U32Le(); }
std::uint16_t Half(ByteCursor& cursor, Section section) { return section.bigEndian ? cursor.U16() : cursor.U16Le(); }

// Digits of a second for an if_tsresol value: 10^-n, or 2^-n when its
// high bit is set (2^-n needs n * log10(2) digits, rounded up).
int DigitsOfResolution(std::uint8_t resolution) noexcept {
  const int exponent = resolution & ~kBinaryResolution;
  const int digits = (resolution & kBinaryResolution) != 0 ? (exponent * 30103 + 99999) / 100000 : exponent;
  return digits < kMostFractionDigits ? digits : kMostFractionDigits;
}

// The if_tsresol option of an interface description block's body, if any.
std::optional<int> InterfaceResolutionDigits(ByteReader body, Section section) {
  if (!body.Skip(kInterfaceFieldsBytes)) return std::nullopt;
  while (body.Remaining() >= 4) {
    ByteCursor option(body);
    const std::uint16_t code = Half(option, section);
    const std::uint16_t length = Half(option, section);
    const std::span<const std::uint8_t> value = option.Bytes(length);
    option.Skip(static_cast<std::size_t>((4 - length % 4) % 4));  // padding
    if (code == kEndOfOptions || value.size() != length) return std::nullopt;
    if (code == kInterfaceTimestampResolution && length == 1) return DigitsOfResolution(value[0]);
    body = option.Reader();
    if (!option.Ok()) return std::nullopt;
  }
  return std::nullopt;
}

CaptureFileHead ReadPcapngHead(ByteReader file, bool wholeFile) {
  CaptureFileHead head;
  Section section;
  bool sawOtherBlock = false;
  while (file.Remaining() >= kBlockFrameBytes) {
    ByteCursor block(file);
    const std::uint32_t type = block.U32Le();  // the same in either order for a section header
    if (type == kSectionHeaderBlock) {
      block.Skip(4);
      const std::uint32_t magic = block.U32Le();
      if (magic != kByteOrderMagic && magic != ByteSwapped(kByteOrderMagic)) break;
      section.bigEndian = magic != kByteOrderMagic;
      block = ByteCursor(file);
      block.Skip(4);
    }
    const std::uint32_t length = Word(block, section);
    if (!block.Ok() || length < kBlockFrameBytes || length % 4 != 0 || length > file.Remaining()) break;
    ByteReader body = *file.Sub(length);
    body.Skip(8);
    body = body.SubUpTo(length - kBlockFrameBytes);
    const std::uint32_t blockType = type == kSectionHeaderBlock ? type : (section.bigEndian ? ByteSwapped(type) : type);
    if (blockType != kSectionHeaderBlock) sawOtherBlock = true;
    if (blockType == kInterfaceDescriptionBlock) {
      head.fractionDigits = InterfaceResolutionDigits(body, section).value_or(kMicrosecondDigits);
      return head;
    }
  }
  head.onlySectionHeaders = wholeFile && !sawOtherBlock && file.Remaining() == 0;
  return head;
}

}  // namespace

CaptureFileHead ReadCaptureFileHead(std::span<const std::uint8_t> bytes, bool wholeFile) noexcept {
  ByteReader file(bytes);
  ByteCursor magicCursor(file);
  const std::uint32_t magic = magicCursor.U32Le();
  if (!magicCursor.Ok()) return {};
  if (magic == kSectionHeaderBlock) return ReadPcapngHead(file, wholeFile);
  CaptureFileHead head;
  if (magic == kPcapNanoseconds || magic == ByteSwapped(kPcapNanoseconds)) head.fractionDigits = kMostFractionDigits;
  return head;
}

}  // namespace qvanalyze
