// Captures as operators keep them: a rotated set of files, tunnelled
// traffic, fragmented datagrams, mixed link types in one pcapng file and
// signalling on another port. Each is made from the "sessions" capture's
// IPv4 packets.
#pragma once

#include "tools/capture_generator/Scenarios.h"

namespace qvgen {

// The sessions capture in three consecutive parts, each on a link of its
// own: Ethernet, raw IP, Linux cooked capture.
template <int kPart>
Capture RotatedPart(FileFormat format);

// The sessions capture as if merged from three interfaces in turn, each of
// its own link type (Ethernet, Linux cooked capture, raw IP): always pcapng.
Capture MixedLinksCapture(FileFormat format);

// The sessions capture with A11 moved to port 6990 and Mobile IP to 4340,
// as test beds and NAT leave them.
Capture OtherPortsCapture(FileFormat format);

// Every packet of the sessions capture through one kind of tunnel.
enum class TunnelCase {
  Gre,
  GreWithChecksumKeyAndSequence,
  GreBridgedEthernet,
  ErspanTypeI,
  ErspanTypeII,
  ErspanTypeIII,
  Ipv4InIpv4,
  Ipv6InIpv4,
  Ipv4InIpv6,
  Ipv6InIpv6,
  Mpls,
  Vxlan,
  Pppoe,
  VlanInLinuxCooked,
  Nested,
};

template <TunnelCase kCase>
Capture TunnelCapture(FileFormat format);

// Every packet of the sessions capture in IP fragments of 48 bytes.
enum class FragmentCase {
  Ipv4InOrder,
  Ipv4Reversed,
  Ipv4Overlapping,  // each fragment sent again stretched over the next's first bytes, and a duplicate
  Ipv4Missing,      // every other datagram without its second fragment
  Ipv6InOrder,
  Ipv6Reversed,
  Ipv6Overlapping,  // every other datagram with a fragment overlapping the one before it
  Unfinished,       // first fragments of 1,400 bytes whose datagrams never complete
};

template <FragmentCase kCase>
Capture FragmentCapture(FileFormat format);

}  // namespace qvgen
