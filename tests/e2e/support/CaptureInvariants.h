// One whole analysis of a capture file held in memory, checked against what
// the analyzer promises whatever the file holds: no exception, no more frames
// decoded than read, one report per decoded frame, the same run in every
// output form, and output that a terminal and a JSON reader can take.
#pragma once

#include <cstdint>
#include <memory>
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

// What a run in memory has beside the reading, parsing and decoding: the
// text with attributes, JSON Lines and every field behind a display filter
// (-V, -T json, -T fields, -Y); or the sessions and plain text (--sessions),
// the decoder handing the values straight to the sessions.
enum class InMemoryStages { WritersAndFilter, Sessions };

// The pipeline with those stages, run on one capture after another in
// memory on the calling thread. The writers are made once and see the
// captures as one stream, as they see the files of a set; what a run needs
// afresh (reader, reassembly, observers, counts) is made for each capture.
class InMemoryAnalysis {
 public:
  InMemoryAnalysis(const qvanalyze::PluginLibrary& plugin, const qvanalyze::PortBindings& bindings,
                   InMemoryStages stages);
  ~InMemoryAnalysis();
  InMemoryAnalysis(const InMemoryAnalysis&) = delete;
  InMemoryAnalysis& operator=(const InMemoryAnalysis&) = delete;

  // Empty when every promise holds: no exception, no more frames read than
  // the capture's bytes can hold, no more decoded than read, each decoded
  // frame reported once in every form, every form and the session table
  // printable; else what broke.
  std::string Check(std::span<const std::uint8_t> capture);

 private:
  struct Stages;
  std::unique_ptr<Stages> stages_;
};

}  // namespace e2e
