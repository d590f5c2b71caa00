#include "tests/e2e/support/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace {

// This process's environment with `changes` made.
std::vector<std::string> EnvironmentWith(const EnvironmentChanges& changes) {
  std::vector<std::string> environment;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& change) { return nameOf(change) == nameOf(variable); });
    if (!changed) environment.push_back(variable);
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const EnvironmentChanges& changes,
            int& outFd, int& errFd) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = EnvironmentWith(changes);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (error != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program);
  }
  outFd = outPipe[0];
  errFd = errPipe[0];
  return pid;
}

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const EnvironmentChanges& environment) {
  pid_ = Spawn(program, arguments, environment, outFd_, errFd_);
}

BackgroundProcess::~BackgroundProcess() {
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// Reads what is available on both pipes, waiting up to the timeout for some.
void BackgroundProcess::Drain(int timeoutMilliseconds) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* targets[2] = {&result_.out, &result_.err};
  if (poll(fds, 2, timeoutMilliseconds) <= 0) return;
  for (int index = 0; index < 2; ++index) {
    if (fds[index].fd < 0 || (fds[index].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[65536];
    const ssize_t count = read(fds[index].fd, buffer, sizeof buffer);
    if (count > 0) {
      targets[index]->append(buffer, static_cast<std::size_t>(count));
    } else {
      close(fds[index].fd);
      (index == 0 ? outFd_ : errFd_) = -1;
    }
  }
}

bool BackgroundProcess::WaitFor(const std::string& stream, const int& fd, const std::string& text,
                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (stream.find(text) == std::string::npos) {
    if (fd < 0 || std::chrono::steady_clock::now() >= deadline) return false;
    Drain(50);
  }
  return true;
}

bool BackgroundProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor(result_.err, errFd_, text, limit);
}

bool BackgroundProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor(result_.out, outFd_, text, limit);
}

void BackgroundProcess::Signal(int signalNumber) {
  if (!exited_) kill(pid_, signalNumber);
}

bool BackgroundProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exited_) {
    Drain(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      result_.exitStatus = StatusOf(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

ProcessResult BackgroundProcess::Finish(std::chrono::milliseconds limit) {
  if (!WaitForExit(limit)) {
    kill(pid_, SIGKILL);
    WaitForExit(std::chrono::seconds(10));
  }
  while (outFd_ >= 0 || errFd_ >= 0) Drain(1000);
  return result_;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::chrono::seconds limit,
                         const EnvironmentChanges& environment) {
  BackgroundProcess process(program, arguments, environment);
  return process.Finish(limit);
}

}  // namespace e2e
