/*
 * Pulls frames from a capture source one at a time and narrows them to UDP datagrams worth
 * decoding. ReadDecodableFrame drives the loop: ReadFilteredFrame numbers and counts each frame,
 * ParseDecodableFrame sorts it into decode, skip or reassemble, and ReassembleFragment takes the
 * fragments. The shared Statistics object gets one skip reason for each frame passed over, at the
 * point where it is dropped. Fragments must arrive in capture order, because the reassembly holds
 * state between calls.
 */
#include "analyzer/pipeline/ReadAndParse.h"

#include <pcap/dlt.h>

#include <algorithm>
#include <iterator>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/UtcTime.h"
#include "analyzer/parse/FrameParser.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

// Both callers have already dealt with Datagram, so its case stands here only to complete the
// switch.
SkipReason SkipReasonOf(FrameKind kind) noexcept {
  switch (kind) {
    case FrameKind::Fragment: return SkipReason::LaterFragment;
    case FrameKind::Truncated: return SkipReason::TruncatedHeaders;
    case FrameKind::Malformed: return SkipReason::MalformedHeaders;
    case FrameKind::TooDeep: return SkipReason::TooDeep;
    case FrameKind::NotUdp:
    case FrameKind::Datagram: break;
  }
  return SkipReason::NotUdp;
}

// The 802.1Q and 802.1ad tags after an Ethernet frame's addresses.
unsigned VlanTags(std::span<const std::uint8_t> frame) noexcept {
  constexpr std::size_t kAddressBytes = 12;
  constexpr std::size_t kTagBytes = 4;
  constexpr std::uint16_t kTagTypes[] = {0x8100, 0x88A8, 0x9100};
  ByteReader reader(frame);
  reader.Skip(kAddressBytes);
  unsigned tags = 0;
  // Each turn reads a type and skips the rest of its tag, or ends.
  for (;;) {
    const auto type = reader.U16();
    // A frame too short to hold another type ends the count just as an untagged type does. Types
    // 0x88A8, 0x8100, 0x0800 in turn give 2.
    if (!type || std::find(std::begin(kTagTypes), std::end(kTagTypes), *type) == std::end(kTagTypes)) return tags;
    ++tags;
    // The type's two bytes are already read, so two of the tag's four remain. A tag cut off here
    // still counts.
    if (!reader.Skip(kTagBytes - 2)) return tags;
  }
}

// Ports decoded as a protocol's are handed over as that protocol's port.
void TellPluginPorts(const PortBindings& bindings, Datagram& datagram) noexcept {
  datagram.pluginSourcePort = bindings.PluginPort(datagram.sourcePort);
  datagram.pluginDestinationPort = bindings.PluginPort(datagram.destinationPort);
}

bool StopRequested(const ReadControl& control) noexcept {
  // Relaxed order is enough, as the flag alone is read and no other data is published through it.
  return control.stopRequested != nullptr && control.stopRequested->load(std::memory_order_relaxed);
}

// A capture time in microseconds since 1970.
std::int64_t CaptureMicroseconds(const FrameImage& captured) noexcept {
  // The qualification is needed: inside the unnamed namespace the plain name would find this
  // one-argument function and hide the one taking three.
  return qvanalyze::CaptureMicroseconds(captured.seconds, captured.fraction, captured.fractionDigits);
}

}  // namespace

bool ReadFilteredFrame(CaptureSource& source, Statistics& statistics, const ReadControl& control,
                       std::uint64_t& frameNumber, CapturedFrame& captured) {
  // A live capture is stopped by the source itself (Interrupt), which
  // hands over what the kernel still holds first.
  while (source.IsLive() || !StopRequested(control)) {
    const CaptureSource::Result result = source.Next(captured);
    if (result == CaptureSource::Result::End) return false;
    // A timeout brings no frame, so it must neither advance the number nor be counted; the beat
    // still goes out while the line is quiet.
    if (result == CaptureSource::Result::Timeout) {
      if (control.beat) control.beat();
      continue;
    }

    // Numbering comes before the filter test, so a frame keeps its position in the capture
    // whatever the filter refuses: if frames 1 and 2 are refused, the first one handed over is
    // number 3.
    ++frameNumber;
    statistics.CountFrameRead();
    // The interval is a divisor, so it must not be zero when its callback is set; the same holds
    // for the beat below.
    if (control.progress && frameNumber % control.framesBetweenProgressReports == 0) {
      if (const auto position = source.Position()) control.progress(*position, frameNumber);
    }
    if (control.beat && frameNumber % control.framesBetweenBeats == 0) control.beat();
    if (captured.matchesFilter) return true;
    statistics.CountSkipped(SkipReason::FilteredOut);
    // The tags are noted only for Ethernet, as VlanTags relies on that frame layout.
    // TaggedFramesFilterAdvice reads them back later.
    if (captured.dataLinkType == DLT_EN10MB) statistics.NoteFilteredOutTags(VlanTags(captured.bytes));
  }
  return false;
}

FrameUse ParseDecodableFrame(int dataLinkType, std::span<const std::uint8_t> bytes, const PortBindings& bindings,
                             Statistics& statistics, ParsedFrame& parsed) {
  ParseFrame(dataLinkType, bytes, parsed);
  // A fragment is not counted here: ReassembleFragment either completes a datagram with it or
  // counts it, and counting in both places would record the frame twice.
  if (parsed.kind == FrameKind::Fragment) return FrameUse::Reassemble;
  if (parsed.kind != FrameKind::Datagram) {
    statistics.CountSkipped(SkipReasonOf(parsed.kind));
    return FrameUse::Skip;
  }
  // The binding is looked up by the ports as captured; the plug-in's ports are filled in only once
  // one of the two is known to be bound.
  if (!bindings.BindsEither(parsed.datagram.sourcePort, parsed.datagram.destinationPort)) {
    statistics.CountSkipped(SkipReason::UnboundPort);
    return FrameUse::Skip;
  }
  TellPluginPorts(bindings, parsed.datagram);
  return FrameUse::Decode;
}

bool ReassembleFragment(const FrameImage& captured, const PortBindings& bindings, Statistics& statistics,
                        Reassembler* reassembly, ParsedFrame& parsed, std::span<const FrameImage>& fragments) {
  // Cleared first, so that a caller never sees the frames of an earlier datagram when this one is
  // not completed.
  fragments = {};
  if (reassembly != nullptr) {
    if (const auto whole = reassembly->Add(parsed.fragment, CaptureMicroseconds(captured), captured)) {
      const std::uint16_t count = whole->fragments;
      parsed = ParseReassembled(parsed, whole->payload);
      // Set after the assignment above, which replaces the whole of `parsed` and would wipe the
      // count.
      parsed.datagram.reassembledFrom = count;
      fragments = whole->frames;
    }
  }
  // Without a reassembly, or while pieces are still awaited, the kind is still Fragment and the
  // frame counts as LaterFragment. Of a datagram in three fragments the first two are counted so,
  // and the third returns true uncounted if the port is bound.
  if (parsed.kind != FrameKind::Datagram) {
    statistics.CountSkipped(SkipReasonOf(parsed.kind));
    return false;
  }
  if (!bindings.BindsEither(parsed.datagram.sourcePort, parsed.datagram.destinationPort)) {
    statistics.CountSkipped(SkipReason::UnboundPort);
    return false;
  }
  TellPluginPorts(bindings, parsed.datagram);
  return true;
}

bool ReadDecodableFrame(CaptureSource& source, const Pipeline& pipeline, Statistics& statistics,
                        std::uint64_t& frameNumber, CapturedFrame& captured, ParsedFrame& parsed,
                        std::span<const FrameImage>& frames) {
  while (ReadFilteredFrame(source, statistics, pipeline.reading, frameNumber, captured)) {
    switch (ParseDecodableFrame(captured.dataLinkType, captured.bytes, pipeline.bindings, statistics, parsed)) {
      case FrameUse::Decode:
        // A one-element view of the caller's own object, so it lasts only until `captured` is read
        // into again.
        frames = std::span<const FrameImage>(&static_cast<const FrameImage&>(captured), 1);
        return true;
      case FrameUse::Skip: break;
      case FrameUse::Reassemble:
        if (ReassembleFragment(captured, pipeline.bindings, statistics, pipeline.reassembly, parsed, frames)) {
          return true;
        }
        break;
    }
  }
  return false;
}

std::optional<std::string> TaggedFramesFilterAdvice(const Statistics& statistics, const std::string& filter) {
  const unsigned tags = statistics.FilteredOutTags();
  // Advice is given only when the filter refused every frame read; a single match shows that the
  // expression can work on this capture.
  if (tags == 0 || statistics.FramesRead() == 0 ||
      statistics.Skipped(SkipReason::FilteredOut) != statistics.FramesRead()) {
    return std::nullopt;
  }
  std::string suggestion;
  // One "vlan and" for each tag, as each moves the rest of the expression past one tag: two tags
  // put "vlan and vlan and " before the filter.
  for (unsigned tag = 0; tag < tags; ++tag) suggestion += "vlan and ";
  AppendOneLine(suggestion, filter);
  return "the filter matched no frame; the frames carry VLAN tags, and a filter sees past a tag only after "
         "\"vlan and\": try -f \"" + suggestion + "\"";
}

}  // namespace qvanalyze
