// Keeps the files qvo-analyze writes from destroying what it reads: before
// any output is opened, an output that is one of the inputs (the same file,
// through any link) or an existing file that starts as a capture does is
// refused. A capture written (-w) may replace a capture that is not an
// input, as tcpdump's and tshark's do, and is standard output for "-".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/app/Options.h"

namespace qvanalyze {

// A file an option writes: the option as the user spells it, its path,
// and whether it is a capture.
struct OutputFile {
  std::string_view option;
  std::string path;
  bool capture = false;
};

// The output files the options name, in the order of the table of them.
std::vector<OutputFile> OutputFilesOf(const Options& options);

// Throws AnalyzerError (exit status 2) naming the first output that is one
// of `inputs` ("-" standing for standard input) or an existing file that
// holds a capture, plain or compressed; nothing is opened for writing.
void RefuseOutputsOverInputs(std::span<const OutputFile> outputs, std::span<const std::string> inputs);

}  // namespace qvanalyze
