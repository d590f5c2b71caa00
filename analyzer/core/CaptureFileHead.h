// What the analyzer reads itself from the start of a capture file, beside
// libpcap: the precision of the file's own timestamps, which libpcap does
// not report (it converts every file to the precision asked for), and
// whether a pcapng file holds section headers and nothing else, which
// libpcap refuses but is an empty capture, or interfaces of several link
// types, which libpcap refuses too and the analyzer reads itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qvanalyze {

struct CaptureFileHead {
  // Decimal digits of a second the file's timestamps resolve: 6 for
  // microseconds (pcap's classic form, pcapng's default), 9 for nanoseconds.
  int fractionDigits = 6;
  // A pcapng file whose blocks are all section headers.
  bool onlySectionHeaders = false;
  // A pcapng file with interfaces of more than one link type described
  // before its first packet, which libpcap refuses: the first interface's
  // link type (libpcap's DLT_ number).
  std::optional<int> firstOfSeveralLinkTypes;
};

// `head` is the start of the file; `wholeFile` says it holds all of it.
CaptureFileHead ReadCaptureFileHead(std::span<const std::uint8_t> head, bool wholeFile) noexcept;

}  // namespace qvanalyze
