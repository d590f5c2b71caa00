// What the analyzer reads itself from the start of a capture file, beside
// libpcap: the precision of the file's own timestamps, which libpcap does
// not report (it converts every file to the precision asked for); whether
// a pcapng file holds section headers and nothing else, which libpcap
// refuses but is an empty capture, and the link types of its first
// interfaces, as the analyzer reads pcapng itself; and the byte order of a
// classic pcap file whose records the analyzer can walk in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qvanalyze {

// The pcap file header's magic numbers, as read in the file's order.
inline constexpr std::uint32_t kPcapMicroseconds = 0xA1B2C3D4;
inline constexpr std::uint32_t kPcapNanoseconds = 0xA1B23C4D;
// The classic file header: magic, version, time zone, accuracy, snapshot
// length, link type.
inline constexpr std::size_t kPcapFileHeaderBytes = 24;
// The version of that header the analyzer reads and writes.
inline constexpr std::uint16_t kPcapMajorVersion = 2;
inline constexpr std::uint16_t kPcapMinorVersion = 4;
// A record's header: seconds, fraction, length kept, length on the wire.
inline constexpr std::size_t kPcapRecordHeaderBytes = 16;
// libpcap's largest frame for the link types the analyzer reads: what it
// takes from a file, captures live and states as a written file's snapshot
// length.
inline constexpr std::uint32_t kPcapLargestFrameBytes = 262144;

struct CaptureFileHead {
  // Decimal digits of a second the file's timestamps resolve: 6 for
  // microseconds (pcap's classic form, pcapng's default), 9 for nanoseconds.
  int fractionDigits = 6;
  // A pcapng file whose blocks are all section headers.
  bool onlySectionHeaders = false;
  // A pcapng file's first interface described before its first packet:
  // its link type (libpcap's DLT_ number), and whether another interface
  // described before that packet has another.
  std::optional<int> pcapngFirstLinkType;
  bool pcapngSeveralLinkTypes = false;
  // A classic pcap file of version 2.4 with records of the usual 16-byte
  // header (not the longer one of the 0xA1B2CD34 magic): whether its
  // fields are big-endian.
  std::optional<bool> classicPcapBigEndian;
  // The bytes read tell all of this that the file's start can: a classic
  // file header whole, a pcapng file up to its first packet or a block
  // that cannot be read, or a start no capture has. A reader of a pipe
  // waits for more only while this is false.
  bool complete = false;
};

// `head` is the start of the file; `wholeFile` says it holds all of it.
CaptureFileHead ReadCaptureFileHead(std::span<const std::uint8_t> head, bool wholeFile) noexcept;

}  // namespace qvanalyze
