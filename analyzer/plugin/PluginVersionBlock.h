// The version block of a plug-in file: the NUL-terminated strings of its
// .qvp_version ELF section, read from the file without loading it.
#pragma once

#include <string>
#include <vector>

namespace qvanalyze {

// Throws AnalyzerError naming `path` when the file cannot be read, is not
// an ELF file, or has no such section.
std::vector<std::string> ReadPluginVersionBlock(const std::string& path);

}  // namespace qvanalyze
