// One whole analysis of a capture file held in memory, checked against what
// the analyzer promises whatever the file holds: no exception, no more frames
// decoded than read, one report per decoded frame, the same run in every
// output form, and output that a terminal and a JSON reader can take.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "analyzer/core/PluginLibrary.h"
#include "analyzer/core/PortBindings.h"

namespace e2e {

// Empty when every promise holds, else what broke.
std::string AnalyzeAndCheckInvariants(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                                      std::span<const std::uint8_t> capture);

// The capture read from a regular file, where a classic pcap file's records
// are walked in place, and through a pipe, where libpcap reads them (and
// the block reader of pcapng files of several link types reads the stream
// through a buffer): empty when both give the same frames (times, link
// types, lengths and bytes) and end the same way (the same error in the
// same words and exit status), else the first difference.
std::string CompareRegularFileWithPipe(std::span<const std::uint8_t> capture);

}  // namespace e2e
