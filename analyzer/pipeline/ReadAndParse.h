// The read and parse stages: frames from a capture source, counted and
// numbered, parsed down to the UDP datagrams on bound ports that are to be
// decoded, IP fragments put together on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analyzer/pipeline/Pipeline.h"

namespace qvanalyze {

// Reads up to the next frame that passes the filter. Every frame read is
// numbered in `frameNumber` and counted, every one filtered out is counted
// as such, and progress is reported. False at the end of the source or on
// a stop request. `captured` is valid until the next call.
bool ReadFilteredFrame(CaptureSource& source, Statistics& statistics, const ReadControl& control,
                       std::uint64_t& frameNumber, CapturedFrame& captured);

// Reads up to the next frame that is to be decoded: a UDP datagram on a
// bound port. Every frame read is numbered in `frameNumber` and counted,
// every one passed over is counted by its reason, and progress is reported.
// False at the end of the source or on a stop request. `parsed` points into
// `captured` or the reassembly's datagram, and `frames` holds the frames as
// captured it was made of (`captured`, or the fragments of a reassembled
// datagram when the reassembly keeps them), valid until the next call.
bool ReadDecodableFrame(CaptureSource& source, const Pipeline& pipeline, Statistics& statistics,
                        std::uint64_t& frameNumber, CapturedFrame& captured, ParsedFrame& parsed,
                        std::span<const FrameImage>& frames);

enum class FrameUse { Decode, Skip, Reassemble };

// Parses a frame read, passed by the filter, down to its UDP datagram:
// Decode when it is one on a bound port; Skip, counted with its reason,
// when it is not; Reassemble for an IP fragment, which ReassembleFragment
// takes on in capture order. A function of the frame alone, safe on any
// thread. `parsed` points into `bytes`.
FrameUse ParseDecodableFrame(int dataLinkType, std::span<const std::uint8_t> bytes, const PortBindings& bindings,
                             Statistics& statistics, ParsedFrame& parsed);

// Hands the fragment ParseDecodableFrame found in `captured` to the
// reassembly, in capture order: true when it completes a datagram on a
// bound port, which `parsed` then holds, and `fragments` the frames it came
// in when the reassembly keeps them (both valid until the next fragment);
// otherwise counts the frame as skipped.
bool ReassembleFragment(const FrameImage& captured, const PortBindings& bindings, Statistics& statistics,
                        Reassembler* reassembly, ParsedFrame& parsed, std::span<const FrameImage>& fragments);

// When a capture filter matched no frame of a capture whose refused frames
// carry VLAN tags, the line that says tagged frames need "vlan and" (once
// per tag) before the expression; else nothing.
std::optional<std::string> TaggedFramesFilterAdvice(const Statistics& statistics, const std::string& filter);

}  // namespace qvanalyze
