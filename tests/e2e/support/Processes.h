// Runs the built programs as a user would, with their output captured.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct ProcessResult {
  int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Changes to the environment a program is started with: "NAME=VALUE" sets
// NAME, "NAME" alone removes it.
using EnvironmentChanges = std::vector<std::string>;

// Runs `program` with `arguments` and waits for it; killed after `limit`.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  std::chrono::seconds limit = std::chrono::seconds(60), const EnvironmentChanges& environment = {});

// A program left running while the test does other things.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Reads until stderr (or stdout) holds `text`, the program ends or
  // `limit` passes.
  bool WaitForError(const std::string& text, std::chrono::milliseconds limit);
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  void Signal(int signalNumber);
  pid_t Pid() const noexcept { return pid_; }
  // What it wrote to stderr so far, as far as read.
  const std::string& ErrorSoFar() const noexcept { return result_.err; }
  // Whether the program has ended, after waiting up to `limit`.
  bool WaitForExit(std::chrono::milliseconds limit);
  // Waits for the end (killing it after `limit`) and returns what it wrote.
  ProcessResult Finish(std::chrono::milliseconds limit);

 private:
  void Drain(int timeoutMilliseconds);
  bool WaitFor(const std::string& stream, const int& fd, const std::string& text, std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  ProcessResult result_;
};

}  // namespace e2e
