// An operator's traffic: many A11 sessions and Mobile IP bindings at once,
// of every kind the session view tells apart, with response times of a few
// milliseconds and a tail, drawn from a seed.
#pragma once

#include <cstdint>

#include "tools/capture_generator/Scenarios.h"

namespace qvgen {

// `sessions` sessions; the first of them one of each kind, in order, the
// rest of kinds drawn from `seed`.
Capture OperatorCapture(std::uint32_t seed, std::uint32_t sessions, FileFormat format);

// The sample: twelve sessions, seed 1, pcap.
Capture OperatorSample(FileFormat format);

}  // namespace qvgen
