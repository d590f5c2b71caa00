#include "analyzer/capture/CaptureFileHead.h"

#include <optional>

#include "analyzer/capture/PcapngFormat.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

constexpr int kMicrosecondDigits = 6;
constexpr int kMostFractionDigits = 9;

using namespace pcapng;

// The byte order of a pcapng section, from its byte-order magic.
struct Section {
  bool bigEndian = false;
};

std::uint32_t Word(ByteCursor& cursor, Section section) { return section.bigEndian ? cursor.U32() : cursor.U32Le(); }
std::uint16_t Half(ByteCursor& cursor, Section section) { return section.bigEndian ? cursor.U16() : cursor.U16Le(); }

// Digits of a second for an if_tsresol value: n for 10^-n up to nine,
// nine for 2^-n, as the packets' times are converted.
int DigitsOfResolution(std::uint8_t resolution) noexcept {
  const int exponent = resolution & ~kBinaryResolution;
  if ((resolution & kBinaryResolution) != 0) return kMostFractionDigits;
  return exponent < kMostFractionDigits ? exponent : kMostFractionDigits;
}

// The if_tsresol option of an interface description block's options, if any.
std::optional<int> InterfaceResolutionDigits(ByteReader options, Section section) {
  while (options.Remaining() >= 4) {
    ByteCursor option(options);
    const std::uint16_t code = Half(option, section);
    const std::uint16_t length = Half(option, section);
    const std::span<const std::uint8_t> value = option.Bytes(length);
    option.Skip(static_cast<std::size_t>((4 - length % 4) % 4));  // padding
    if (code == kEndOfOptions || value.size() != length) return std::nullopt;
    if (code == kInterfaceTimestampResolution && length == 1) return DigitsOfResolution(value[0]);
    options = option.Reader();
    if (!option.Ok()) return std::nullopt;
  }
  return std::nullopt;
}

// The blocks up to the first packet: the first interface's resolution, the
// interfaces' link types, and whether there is anything but section headers.
CaptureFileHead ReadPcapngHead(ByteReader file, bool wholeFile) {
  CaptureFileHead head;
  Section section;
  bool sawOtherBlock = false;
  bool sawInterface = false;
  std::optional<std::uint16_t> firstLinkType;
  bool severalLinkTypes = false;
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
    // A block that goes on past the bytes read may be whole in the file.
    if (block.Ok() && length > file.Remaining()) break;
    if (!block.Ok() || length < kBlockFrameBytes || length % 4 != 0) {
      head.complete = true;
      break;
    }
    ByteReader body = *file.Sub(length);
    body.Skip(8);
    body = body.SubUpTo(length - kBlockFrameBytes);
    const std::uint32_t blockType = type == kSectionHeaderBlock ? type : (section.bigEndian ? ByteSwapped(type) : type);
    if (blockType == kObsoletePacketBlock || blockType == kSimplePacketBlock || blockType == kEnhancedPacketBlock) {
      sawOtherBlock = true;
      head.complete = true;
      break;
    }
    if (blockType != kSectionHeaderBlock) sawOtherBlock = true;
    if (blockType != kInterfaceDescriptionBlock) continue;
    ByteCursor fields(body);
    const std::uint16_t linkType = Half(fields, section);
    fields.Skip(kInterfaceFieldsBytes - 2);
    if (!fields.Ok()) {
      head.complete = true;
      break;
    }
    if (!sawInterface) {
      head.fractionDigits = InterfaceResolutionDigits(fields.Reader(), section).value_or(kMicrosecondDigits);
      sawInterface = true;
    }
    if (firstLinkType && *firstLinkType != linkType) severalLinkTypes = true;
    if (!firstLinkType) firstLinkType = linkType;
  }
  head.onlySectionHeaders = wholeFile && !sawOtherBlock && file.Remaining() == 0;
  if (firstLinkType) head.pcapngFirstLinkType = DataLinkTypeOfLinkType(*firstLinkType);
  head.pcapngSeveralLinkTypes = severalLinkTypes;
  return head;
}

}  // namespace

CaptureFileHead ReadCaptureFileHead(std::span<const std::uint8_t> bytes, bool wholeFile) noexcept {
  ByteReader file(bytes);
  ByteCursor fields(file);
  const std::uint32_t magic = fields.U32Le();
  if (!fields.Ok()) return {};
  if (magic == kSectionHeaderBlock) return ReadPcapngHead(file, wholeFile);
  CaptureFileHead head;
  if (magic == kPcapNanoseconds || magic == ByteSwapped(kPcapNanoseconds)) head.fractionDigits = kMostFractionDigits;
  const bool littleEndian = magic == kPcapMicroseconds || magic == kPcapNanoseconds;
  const bool bigEndian = magic == ByteSwapped(kPcapMicroseconds) || magic == ByteSwapped(kPcapNanoseconds);
  const std::uint16_t major = bigEndian ? fields.U16() : fields.U16Le();
  const std::uint16_t minor = bigEndian ? fields.U16() : fields.U16Le();
  if ((littleEndian || bigEndian) && fields.Ok() && major == kPcapMajorVersion && minor == kPcapMinorVersion) {
    head.classicPcapBigEndian = bigEndian;
  }
  head.complete = !(littleEndian || bigEndian) || bytes.size() >= kPcapFileHeaderBytes;
  return head;
}

}  // namespace qvanalyze
