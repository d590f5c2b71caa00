#include "tools/capture_generator/OperatorCaptures.h"

#include <stdexcept>

#include "tools/capture_generator/Endpoints.h"
#include "tools/capture_generator/Packets.h"

namespace qvgen {

namespace {

constexpr std::size_t kEthernetHeaderBytes = 14;
constexpr int kRotatedParts = 3;

// The sessions capture's frames, with their IP packets unframed.
struct TimedPacket {
  std::int64_t seconds;
  std::int32_t microseconds;
  Bytes packet;
};

std::vector<TimedPacket> SessionPackets() {
  const NamedCapture* sessions = FindCapture("sessions");
  if (sessions == nullptr) throw std::logic_error("no sessions capture");
  std::vector<TimedPacket> packets;
  for (const CaptureFrame& frame : sessions->make(FileFormat::Pcap).frames) {
    packets.push_back({frame.seconds, frame.microseconds,
                       Bytes(frame.bytes.begin() + kEthernetHeaderBytes, frame.bytes.end())});
  }
  return packets;
}

CaptureFrame At(const TimedPacket& timed, Bytes bytes) {
  CaptureFrame frame;
  frame.seconds = timed.seconds;
  frame.microseconds = timed.microseconds;
  frame.wireLength = static_cast<std::uint32_t>(bytes.size());
  frame.bytes = std::move(bytes);
  return frame;
}

constexpr Link kRotatedLinks[kRotatedParts] = {Link::Ethernet, Link::RawIp, Link::LinuxCooked};

}  // namespace

template <int kPart>
Capture RotatedPart(FileFormat format) {
  static_assert(kPart >= 1 && kPart <= kRotatedParts);
  const std::vector<TimedPacket> packets = SessionPackets();
  const std::size_t begin = packets.size() * (kPart - 1) / kRotatedParts;
  const std::size_t end = packets.size() * kPart / kRotatedParts;
  const Link link = kRotatedLinks[kPart - 1];
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DataLinkType(link);
  for (std::size_t index = begin; index < end; ++index) {
    capture.frames.push_back(At(packets[index], Frame(link, kPcf, kFirstPdsn, packets[index].packet)));
  }
  return capture;
}

template Capture RotatedPart<1>(FileFormat);
template Capture RotatedPart<2>(FileFormat);
template Capture RotatedPart<3>(FileFormat);

}  // namespace qvgen
