// One whole analysis of a capture file held in memory, checked against what
// the analyzer promises whatever the file holds: no exception, no more frames
// decoded than read, one report per decoded frame, the same run in every
// output form, and output that a terminal and a JSON reader can take.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "analyzer/plugin/PluginLibrary.h"
#include "analyzer/parse/PortBindings.h"

namespace e2e {

// Empty when every promise holds, else what broke.
std::string AnalyzeAndCheckInvariants(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                      std::span<const std::uint8_t> capture);

// The capture read by the analyzer from a regular file, through a pipe and
// from memory, each its own way to the bytes (a file read in blocks, a
// stream through a buffer, the bytes in place), and for a classic pcap
// file, whose records the analyzer walks itself, by libpcap: empty when
// every reading gives the same frames (times, link types, lengths and
// bytes) and ends the same way (the same error in the same words and exit
// status), else the first difference.
std::string CompareReadingsWithLibpcap(std::span<const std::uint8_t> capture);

// The capture analysed from a regular file on one thread and on three
// workers, whose frames are read where the reader left them: empty when
// both write the same bytes and end the same way, else what differs.
std::string CompareThreadCounts(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                std::span<const std::uint8_t> capture);

}  // namespace e2e
