/*
 * Walks the blocks of a pcapng capture and hands out each packet with its link type, time and
 * bytes, left where they lie in the window. Next drives the loop: ReadBlock checks a block's outer
 * frame and leaves its type and body in members, section and interface blocks then update the
 * state that later packets are read by, and a packet block ends the loop. That state is the byte
 * order and the interface table, so blocks must be taken strictly in file order. Stamp turns an
 * interface's time units into seconds and a fraction. Faults found on the way end the capture
 * through Fail.
 */
#include "analyzer/capture/PcapngReader.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <limits>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/capture/PcapngFormat.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

using namespace pcapng;

// Frame 12, magic 4, versions 2 + 2, section length 8.
constexpr std::size_t kSmallestSectionHeader = 28;
// A block's type and length, before its body.
constexpr std::size_t kBlockFrameHeadBytes = 8;
constexpr std::uint16_t kMajorVersion = 1;
// Holds for an interface whose description has no if_tsresol option.
constexpr std::uint8_t kDefaultExponent = 6;                // microseconds
constexpr std::uint8_t kMostDecimalExponent = 19;           // 10^19 fits 64 bits
// Keeps every shift by the exponent below the width of a 64-bit word, where it would be undefined.
constexpr std::uint8_t kMostBinaryExponent = 63;
constexpr int kNanosecondDigits = 9;
// Interface numbers of the obsolete packet block are 16 bits; no capture
// needs more interfaces, and the table stays small.
constexpr std::size_t kMostInterfaces = 65536;

// Callers read a run of fields with these and ask the cursor's Ok() once afterwards.
std::uint16_t Half(ByteCursor& cursor, bool bigEndian) noexcept { return bigEndian ? cursor.U16() : cursor.U16Le(); }
std::uint32_t Word(ByteCursor& cursor, bool bigEndian) noexcept { return bigEndian ? cursor.U32() : cursor.U32Le(); }

// Checks no bounds: the caller must have four bytes there.
std::uint32_t WordAt(const std::uint8_t* bytes, bool bigEndian) noexcept {
  return bigEndian ? LoadInOrder<std::uint32_t, std::endian::big>(bytes)
                   : LoadInOrder<std::uint32_t, std::endian::little>(bytes);
}

// Does not check for overflow; ReadInterfaceDescription refuses exponents above 19 before one gets
// here.
std::uint64_t PowerOfTen(int exponent) noexcept {
  std::uint64_t power = 1;
  for (int digit = 0; digit < exponent; ++digit) power *= 10;
  return power;
}

}  // namespace

void PcapngReader::Fail(const std::string& cause) const {
  throw AnalyzerError(name_ + ": capture cut short: " + cause, kExitIncompleteInput);
}

// Sees the next block whole, its body in body_; false at the end of the
// file, between two blocks.
bool PcapngReader::ReadBlock() {
  // Type and length, and a section header's byte-order magic.
  const std::span<const std::uint8_t> head = windows_->At(offset_, kBlockFrameHeadBytes + 4);
  // Nothing left exactly where a block would start is the regular end of the file; a few stray
  // bytes are a fault.
  if (head.empty()) return false;
  if (head.size() < kBlockFrameHeadBytes) Fail("a block header of " + std::to_string(head.size()) + " bytes");

  // The section header's type has the bytes 0A 0D 0D 0A, the same in either order, so it is
  // recognised before the section's byte order is known.
  std::uint32_t type = LoadInOrder<std::uint32_t, std::endian::little>(head.data());
  if (type == kSectionHeaderBlock) {
    if (head.size() < kBlockFrameHeadBytes + 4) Fail("a section header without its byte-order magic");
    const std::uint32_t magic = LoadInOrder<std::uint32_t, std::endian::little>(head.data() + kBlockFrameHeadBytes);
    // Read as little-endian, the magic is 1A2B3C4D in a little-endian section and 4D3C2B1A in a
    // big-endian one.
    if (magic != kByteOrderMagic && magic != ByteSwapped(kByteOrderMagic)) Fail("a section header of no byte order");
    bigEndian_ = magic != kByteOrderMagic;
  } else {
    // Before a section header there is no byte order to read the block by.
    if (!inSection_) Fail("a block before the first section header");
    if (bigEndian_) type = ByteSwapped(type);
  }
  // Must follow the choice of bigEndian_ above, since a section header's own length is already in
  // the new order.
  const std::uint32_t length = WordAt(head.data() + 4, bigEndian_);
  const std::size_t smallest = type == kSectionHeaderBlock ? kSmallestSectionHeader : kBlockFrameBytes;
  // The lower bound keeps the subtraction for body_ from wrapping, and the upper one is applied
  // before the windows are asked for that many bytes.
  if (length < smallest || length % 4 != 0 || length > kMostBlockBytes) {
    Fail("a block of type " + std::to_string(type) + " claims " + std::to_string(length) + " bytes");
  }
  // `head` is not valid after this call; from here on only `block` may be read.
  const std::span<const std::uint8_t> block = windows_->At(offset_, length);
  if (block.size() < length) Fail("a block of " + std::to_string(length) + " bytes ends early");
  const std::uint32_t trailing = WordAt(block.data() + length - 4, bigEndian_);
  if (trailing != length) {
    Fail("a block of " + std::to_string(length) + " bytes whose trailing length says " + std::to_string(trailing));
  }
  // Without the 8 bytes before and the 4 after it: a block of 32 bytes has a body of 20.
  body_ = block.subspan(kBlockFrameHeadBytes, length - kBlockFrameBytes);
  offset_ += length;
  blockType_ = type;
  return true;
}

void PcapngReader::ReadSectionHeader() {
  // Steps over the magic, which ReadBlock has used; the smallest length it accepts leaves 16 bytes
  // of body. The minor version is not looked at.
  ByteCursor header(body_.subspan(4));
  const std::uint16_t major = Half(header, bigEndian_);
  if (!header.Ok() || major != kMajorVersion) Fail("a section of pcapng version " + std::to_string(major));
  // Interface numbers start again from 0 in each section, so descriptions of the section before
  // must not be found by its packets.
  interfaces_.clear();
  inSection_ = true;
}

void PcapngReader::ReadInterfaceDescription() {
  ByteCursor fields(body_);
  const std::uint16_t linkType = Half(fields, bigEndian_);
  fields.Skip(2);
  const std::uint32_t snapshotLength = Word(fields, bigEndian_);
  if (!fields.Ok()) Fail("an interface description of " + std::to_string(body_.size()) + " bytes");
  if (interfaces_.size() == kMostInterfaces) Fail("more than " + std::to_string(kMostInterfaces) + " interfaces");
  Interface interface{DataLinkTypeOfLinkType(linkType), snapshotLength, false, kDefaultExponent, 0};

  // Options: code, length, value padded to four bytes, until the end.
  ByteReader options = fields.Reader();
  // The end-of-options mark may be absent: fewer than four bytes cannot hold another option and
  // end the list too.
  while (options.Remaining() >= 4) {
    ByteCursor option(options);
    const std::uint16_t code = Half(option, bigEndian_);
    const std::uint16_t length = Half(option, bigEndian_);
    const std::span<const std::uint8_t> value = option.Bytes(length);
    if (!option.Ok()) Fail("an interface option longer than its block");
    options = option.Reader();
    // A value of 1 byte is followed by 3 of padding, one of 8 by none; the outer remainder turns 4
    // into 0.
    options.SkipUpTo(static_cast<std::size_t>((4 - length % 4) % 4));
    if (code == kEndOfOptions) break;
    // An option with another length than its code calls for is passed over, and the default stays.
    if (code == kInterfaceTimestampResolution && length == 1) {
      // The top bit chooses the base, the other seven are the exponent: 0x09 means 10^-9 s, 0x89
      // means 2^-9 s.
      interface.binaryResolution = (value[0] & kBinaryResolution) != 0;
      interface.exponent = value[0] & static_cast<std::uint8_t>(~kBinaryResolution);
      if (interface.exponent > (interface.binaryResolution ? kMostBinaryExponent : kMostDecimalExponent)) {
        Fail("a timestamp resolution of " + std::to_string(value[0]));
      }
    } else if (code == kInterfaceTimestampOffset && length == 8) {
      ByteCursor offset(value);
      const std::uint64_t seconds = bigEndian_ ? offset.U64() : offset.U64Le();
      // The offset is signed, so it can move timestamps back as well as forward.
      interface.offsetSeconds = static_cast<std::int64_t>(seconds);
    }
  }
  // The position in the table is the interface's number, so descriptions are kept in file order.
  interfaces_.push_back(interface);
}

// The reference lasts until the table next changes; Next is done with it before it reads another
// block.
const PcapngReader::Interface& PcapngReader::InterfaceAt(std::uint32_t index) const {
  if (index >= interfaces_.size()) Fail("a packet of interface " + std::to_string(index) + ", which is not described");
  return interfaces_[index];
}

// The timestamp in the interface's units, as seconds and a fraction of at
// most nine digits.
void PcapngReader::Stamp(PcapngPacket& packet, const Interface& interface, std::uint64_t units) const {
  std::uint64_t seconds = 0;
  if (interface.binaryResolution) {
    int exponent = interface.exponent;
    // With exponent 10, 1536 units are 1 second and a remainder of 512.
    seconds = exponent == 0 ? units : units >> exponent;
    std::uint64_t remainder = exponent == 0 ? 0 : units & ((std::uint64_t{1} << exponent) - 1);
    // Below 2^-59 s is far below a nanosecond; dropping it keeps the digit
    // by digit conversion within 64 bits.
    constexpr int kFinestBinaryExponent = 59;
    if (exponent > kFinestBinaryExponent) {
      remainder >>= exponent - kFinestBinaryExponent;
      exponent = kFinestBinaryExponent;
    }
    std::int64_t fraction = 0;
    // Long division, one decimal digit a turn: 512 of 1024 gives 5120 >> 10 = 5 and then zeros, so
    // 500000000. The remainder stays below 2^59, and ten times that fits 64 bits. Digits past the
    // ninth are cut, not rounded.
    for (int digit = 0; digit < kNanosecondDigits; ++digit) {
      remainder *= 10;
      fraction = fraction * 10 + static_cast<std::int64_t>(remainder >> exponent);
      remainder &= (std::uint64_t{1} << exponent) - 1;
    }
    packet.fraction = fraction;
    packet.fractionDigits = kNanosecondDigits;
  } else {
    const std::uint64_t perSecond = PowerOfTen(interface.exponent);
    seconds = units / perSecond;
    const std::uint64_t remainder = units % perSecond;
    // Coarser units keep their own digits: exponent 3 and 1234 units give 1 s and 234 in three
    // digits. With exponent 12 the remainder is divided by 10^3 to leave nine.
    const int digits = std::min<int>(interface.exponent, kNanosecondDigits);
    packet.fraction = static_cast<std::int64_t>(remainder / PowerOfTen(interface.exponent - digits));
    packet.fractionDigits = digits;
  }
  std::int64_t shifted = 0;
  // The range is tested before the cast to signed; the builtin then catches a sum with the
  // interface's offset that overflows.
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_add_overflow(static_cast<std::int64_t>(seconds), interface.offsetSeconds, &shifted)) {
    Fail("a timestamp beyond any date");
  }
  packet.seconds = shifted;
}

// Blocks that carry no packet are consumed here without returning, so one call may read several.
bool PcapngReader::Next(PcapngPacket& packet) {
  while (ReadBlock()) {
    ByteCursor fields(body_);
    const Interface* interface = nullptr;
    std::uint64_t units = 0;
    std::uint32_t captured = 0;
    switch (blockType_) {
      case kSectionHeaderBlock: ReadSectionHeader(); continue;
      case kInterfaceDescriptionBlock: ReadInterfaceDescription(); continue;
      case kEnhancedPacketBlock:
      case kObsoletePacketBlock: {
        // The obsolete block has a 16-bit interface number and a 16-bit drops count where the
        // enhanced one has a 32-bit number; after these four bytes the fields agree.
        const std::uint32_t index = blockType_ == kEnhancedPacketBlock ? Word(fields, bigEndian_)
                                                                       : Half(fields, bigEndian_);
        if (blockType_ == kObsoletePacketBlock) fields.Skip(2);  // drops count
        const std::uint32_t high = Word(fields, bigEndian_);
        const std::uint32_t low = Word(fields, bigEndian_);
        captured = Word(fields, bigEndian_);
        packet.wireLength = Word(fields, bigEndian_);
        if (!fields.Ok()) Fail("a packet block of " + std::to_string(body_.size()) + " bytes");
        interface = &InterfaceAt(index);
        units = std::uint64_t{high} << 32 | low;
        break;
      }
      case kSimplePacketBlock: {
        packet.wireLength = Word(fields, bigEndian_);
        if (!fields.Ok()) Fail("a simple packet block of " + std::to_string(body_.size()) + " bytes");
        // A simple packet block names no interface and has no timestamp: it belongs to the
        // section's first interface, and units stays 0.
        interface = &InterfaceAt(0);
        // The captured length is not stated, so it is the smallest of the bounds known: 1500 bytes
        // on the wire, 100 left in the body and a snapshot length of 96 give 96. A snapshot length
        // of 0 means no limit.
        captured = static_cast<std::uint32_t>(std::min<std::size_t>(packet.wireLength, fields.Reader().Remaining()));
        if (interface->snapshotLength != 0) captured = std::min(captured, interface->snapshotLength);
        break;
      }
      default: continue;  // statistics, name resolution, custom blocks
    }
    // The stated length is checked against the body here; padding and options after the bytes are
    // left unread.
    const std::span<const std::uint8_t> bytes = fields.Bytes(captured);
    if (!fields.Ok()) Fail("a packet of " + std::to_string(captured) + " bytes in a block of " +
                           std::to_string(body_.size() + kBlockFrameBytes));
    packet.dataLinkType = interface->dataLinkType;
    packet.bytes = bytes;
    // Refers to the window of the last At call, the one ReadBlock made for this whole block, so it
    // covers packet.bytes.
    packet.block = windows_->Block();
    Stamp(packet, *interface, units);
    return true;
  }
  return false;
}

}  // namespace qvanalyze
