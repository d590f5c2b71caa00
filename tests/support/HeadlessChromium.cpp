#include "tests/support/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qvtest {

namespace {

constexpr const char kChromium[] = "/usr/bin/chromium";
// The descriptors the browser reads its commands from and writes to.
constexpr int kCommandsDescriptor = 3;
constexpr int kRepliesDescriptor = 4;
// Pipes are made above the descriptors the browser is given, so that
// moving them there is always a copy, which clears close-on-exec.
constexpr int kFirstFreeDescriptor = 10;
constexpr auto kPollStep = std::chrono::milliseconds(25);

std::string JsonString(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return buffer.GetString();
}

std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

rapidjson::Document Parsed(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  if (document.HasParseError()) throw std::runtime_error("chromium: not JSON: " + text.substr(0, 200));
  return document;
}

// A pipe whose two ends are at kFirstFreeDescriptor or above, closed on exec.
void HighPipe(int ends[2]) {
  int made[2];
  if (pipe2(made, O_CLOEXEC) != 0) throw std::runtime_error("chromium: pipe failed");
  for (int end = 0; end < 2; ++end) {
    ends[end] = fcntl(made[end], F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    close(made[end]);
    if (ends[end] < 0) throw std::runtime_error("chromium: fcntl failed");
  }
}

std::string Base64Decoded(std::string_view text) {
  const auto value = [](char character) -> int {
    if (character >= 'A' && character <= 'Z') return character - 'A';
    if (character >= 'a' && character <= 'z') return character - 'a' + 26;
    if (character >= '0' && character <= '9') return character - '0' + 52;
    if (character == '+') return 62;
    if (character == '/') return 63;
    return -1;
  };
  std::string bytes;
  unsigned bits = 0;
  int held = 0;
  for (const char character : text) {
    const int six = value(character);
    if (six < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(six);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

bool HeadlessChromium::Installed() { return std::filesystem::exists(kChromium); }

HeadlessChromium::HeadlessChromium(const std::string& profile, int width, int height) {
  std::filesystem::create_directories(profile);
  int commands[2];
  int replies[2];
  HighPipe(commands);
  HighPipe(replies);
  std::vector<std::string> arguments = {kChromium,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile,
                                        "--remote-debugging-pipe",
                                        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                        "about:blank"};
  if (getuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  const std::string log = profile + "/chromium.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, commands[0], kCommandsDescriptor);
  posix_spawn_file_actions_adddup2(&actions, replies[1], kRepliesDescriptor);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, kChromium, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(commands[0]);
  close(replies[1]);
  commands_ = commands[1];
  replies_ = replies[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start chromium");
  }
  // The page the browser opened with, driven from here on.
  const rapidjson::Document targets = Parsed(Command("Target.getTargets", "{}", true));
  std::string target;
  for (const rapidjson::Value& info : targets["targetInfos"].GetArray()) {
    if (std::string_view(info["type"].GetString()) == "page") target = info["targetId"].GetString();
  }
  if (target.empty()) {
    target = Parsed(Command("Target.createTarget", R"({"url":"about:blank"})", true))["targetId"].GetString();
  }
  session_ = Parsed(Command("Target.attachToTarget", R"({"targetId":)" + JsonString(target) + R"(,"flatten":true})",
                            true))["sessionId"]
                 .GetString();
  Command("Page.enable", "{}");
  Command("Runtime.enable", "{}");
  Command("Log.enable", "{}");
}

HeadlessChromium::~HeadlessChromium() {
  if (pid_ > 0) {
    try {
      Command("Browser.close", "{}", true);
    } catch (const std::exception&) {
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }
  if (commands_ >= 0) close(commands_);
  if (replies_ >= 0) close(replies_);
}

std::string HeadlessChromium::ReadMessage(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = received_.find('\0');
    if (end != std::string::npos) {
      std::string message = received_.substr(0, end);
      received_.erase(0, end + 1);
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("chromium: no answer in time");
    pollfd ready = {replies_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;
    char buffer[1 << 16];
    const ssize_t count = read(replies_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error("chromium: the browser closed its pipe");
    received_.append(buffer, static_cast<std::size_t>(count));
  }
}

// An event: a load counted, a console message or exception kept.
void HeadlessChromium::Note(const std::string& message) {
  const rapidjson::Document event = Parsed(message);
  if (!event.HasMember("method")) return;
  const std::string_view method = event["method"].GetString();
  const rapidjson::Value& params = event["params"];
  if (method == "Page.loadEventFired") {
    ++loads_;
  } else if (method == "Runtime.consoleAPICalled") {
    std::string line = std::string("console.") + params["type"].GetString() + ":";
    for (const rapidjson::Value& argument : params["args"].GetArray()) {
      line += ' ';
      line += argument.HasMember("value") ? JsonText(argument["value"])
              : argument.HasMember("description") ? argument["description"].GetString()
                                                  : "?";
    }
    messages_.push_back(line);
  } else if (method == "Runtime.exceptionThrown") {
    const rapidjson::Value& details = params["exceptionDetails"];
    std::string line = std::string("exception: ") + details["text"].GetString();
    if (details.HasMember("exception") && details["exception"].HasMember("description")) {
      line += std::string(" ") + details["exception"]["description"].GetString();
    }
    messages_.push_back(line);
  } else if (method == "Log.entryAdded") {
    const rapidjson::Value& entry = params["entry"];
    messages_.push_back(std::string("log.") + entry["level"].GetString() + ": " + entry["text"].GetString());
  }
}

std::string HeadlessChromium::Command(std::string_view method, std::string_view params, bool toBrowser) {
  const std::uint64_t id = ++nextId_;
  std::string message = R"({"id":)" + std::to_string(id) + R"(,"method":)" + JsonString(method);
  if (!toBrowser) message += R"(,"sessionId":)" + JsonString(session_);
  message += R"(,"params":)";
  message += params;
  message += '}';
  message += '\0';
  for (std::size_t written = 0; written < message.size();) {
    const ssize_t count = write(commands_, message.data() + written, message.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error("chromium: cannot write to the browser");
    written += static_cast<std::size_t>(count);
  }
  const auto deadline = std::chrono::steady_clock::now() + commandLimit;
  for (;;) {
    const std::string text = ReadMessage(deadline);
    const rapidjson::Document reply = Parsed(text);
    if (!reply.HasMember("id") || reply["id"].GetUint64() != id) {
      Note(text);
      continue;
    }
    if (reply.HasMember("error")) throw std::runtime_error("chromium: " + std::string(method) + ": " + JsonText(reply["error"]));
    return JsonText(reply["result"]);
  }
}

void HeadlessChromium::Open(const std::string& url) {
  const std::uint64_t loadsBefore = loads_;
  Command("Page.navigate", R"({"url":)" + JsonString(url) + "}");
  const auto deadline = std::chrono::steady_clock::now() + commandLimit;
  while (loads_ == loadsBefore) Note(ReadMessage(deadline));
}

void HeadlessChromium::Navigate(const std::string& url) {
  Command("Page.navigate", R"({"url":)" + JsonString(url) + "}");
}

std::string HeadlessChromium::Evaluate(const std::string& expression) {
  const rapidjson::Document result = Parsed(Command(
      "Runtime.evaluate", R"({"expression":)" + JsonString(expression) + R"(,"awaitPromise":true,"returnByValue":true})"));
  if (result.HasMember("exceptionDetails")) {
    const rapidjson::Value& details = result["exceptionDetails"];
    std::string text = details["text"].GetString();
    if (details.HasMember("exception") && details["exception"].HasMember("description")) {
      text += std::string(" ") + details["exception"]["description"].GetString();
    }
    throw std::runtime_error("chromium: " + expression.substr(0, 80) + ": " + text);
  }
  const rapidjson::Value& value = result["result"];
  return value.HasMember("value") ? JsonText(value["value"]) : "null";
}

double HeadlessChromium::EvaluateNumber(const std::string& expression) {
  const rapidjson::Document value = Parsed(Evaluate(expression));
  if (!value.IsNumber()) throw std::runtime_error("chromium: not a number: " + expression.substr(0, 80));
  return value.GetDouble();
}

std::string HeadlessChromium::EvaluateString(const std::string& expression) {
  const rapidjson::Document value = Parsed(Evaluate(expression));
  if (!value.IsString()) throw std::runtime_error("chromium: not a string: " + expression.substr(0, 80));
  return std::string(value.GetString(), value.GetStringLength());
}

bool HeadlessChromium::WaitUntil(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (Evaluate("Boolean(" + expression + ")") == "true") return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

void HeadlessChromium::Click(double x, double y) {
  const std::string at = R"("x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y);
  Command("Input.dispatchMouseEvent", "{\"type\":\"mouseMoved\"," + at + "}");
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    Command("Input.dispatchMouseEvent",
            std::string("{\"type\":\"") + type + "\"," + at + R"(,"button":"left","buttons":1,"clickCount":1})");
  }
}

std::string HeadlessChromium::Screenshot() {
  const rapidjson::Document result = Parsed(Command("Page.captureScreenshot", R"({"format":"png"})"));
  return Base64Decoded(result["data"].GetString());
}

}  // namespace qvtest
