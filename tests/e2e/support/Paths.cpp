#include "tests/e2e/support/Paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "tests/e2e/support/Processes.h"

namespace e2e {

namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string BinaryPath(const std::string& name) { return std::string(QV_BINARY_DIR) + "/" + name; }
std::string SourcePath(const std::string& relative) { return std::string(QV_SOURCE_DIR) + "/" + relative; }
std::string Analyzer() { return BinaryPath("qvo-analyze"); }
std::string RealPlugin() { return BinaryPath("Qvp_RFC_3344_MIP.so"); }

std::string EchoPlugin(const std::string& variant) {
  return BinaryPath("qv_echo_plugin" + (variant.empty() ? "" : "_" + variant) + ".so");
}

const std::string& ScratchDirectory() {
  static const Scratch scratch;
  return scratch.Path();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary);
  file << contents;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string GeneratedCapture(const std::string& name, const std::string& extension) {
  const std::string path = ScratchDirectory() + "/" + name + extension;
  if (std::filesystem::exists(path)) return path;
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {name, path});
  if (made.exitStatus != 0) throw std::runtime_error("qvo-make-capture " + name + ": " + made.err);
  return path;
}

std::string OperatorCapture(const std::string& seed, const std::string& sessions) {
  const std::string path = ScratchDirectory() + "/operator-" + seed + "-" + sessions + ".pcap";
  if (std::filesystem::exists(path)) return path;
  const ProcessResult made = RunProgram(BinaryPath("qvo-make-capture"), {"--operator-sessions", seed, sessions, path});
  if (made.exitStatus != 0) throw std::runtime_error("qvo-make-capture --operator-sessions: " + made.err);
  return path;
}

}  // namespace e2e
