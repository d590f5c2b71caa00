// Where the tests find the built programs, the sources, and a scratch
// folder of their own.
#pragma once

#include <string>
#include <vector>

namespace e2e {

std::string BinaryPath(const std::string& name);
std::string SourcePath(const std::string& relative);
std::string Analyzer();
std::string RealPlugin();
std::string EchoPlugin(const std::string& variant = "");

// A fresh folder for this test process, removed at exit.
const std::string& ScratchDirectory();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

// The generator's capture `name`, written once per test process; the file
// format follows `extension` (".pcap" or ".pcapng").
std::string GeneratedCapture(const std::string& name, const std::string& extension = ".pcap");

// The generator's operator scenario of `sessions` sessions drawn with
// `seed`, written once per test process.
std::string OperatorCapture(const std::string& seed = "7", const std::string& sessions = "200");
// Capture filters (-f) that split the operator scenario three ways by PCF,
// as probes each seeing part of the traffic would: each frame in exactly one.
inline const char* const kOperatorPartsByPcf[] = {
    "src host 10.1.0.1 or dst host 10.1.0.1",
    "src host 10.1.0.2 or dst host 10.1.0.2",
    "not (host 10.1.0.1 or host 10.1.0.2)",
};

}  // namespace e2e
