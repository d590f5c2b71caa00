/*
 * Turns the analyzer's counters, from the text exposition or from the JSON summary, into the same
 * map of series to value, so that tests can compare the two. Both parsers build keys as
 * name{label=value,...} with unquoted values, and the summary's histograms are spread into the
 * _count, _sum and _bucket series of the text format. Probe starts the analyzer and learns its
 * port from what it prints on standard error.
 */
#include "tests/e2e/support/MetricsProbe.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/support/Paths.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// A label value of the text format, its escapes undone.
std::string Unescaped(const std::string& text, std::size_t& at) {
  // `at` comes in just after the opening quote and leaves just past the closing one. A backslash
  // followed by n gives a newline; before another character it is dropped and that character kept,
  // so a\"b gives a"b.
  std::string value;
  for (; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      value += text[at] == 'n' ? '\n' : text[at];
      continue;
    }
    value += text[at];
  }
  ++at;
  return value;
}

}  // namespace

SeriesValues QvoSeriesOfExposition(const std::string& exposition) {
  SeriesValues series;
  std::istringstream lines(exposition);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("qvo_")) continue;
    // A name ends at its labels or at the space before the value. The line qvo_x{a="1",b="2"} 5
    // gives the key qvo_x{a=1,b=2} with value 5.
    std::size_t at = line.find_first_of("{ ");
    std::string key = line.substr(0, at);
    if (at < line.size() && line[at] == '{') {
      key += '{';
      ++at;
      bool first = true;
      while (at < line.size() && line[at] != '}') {
        const std::size_t equals = line.find('=', at);
        const std::string name = line.substr(at, equals - at);
        at = equals + 2;  // past ="
        key += (first ? "" : ",") + name + "=" + Unescaped(line, at);
        first = false;
        if (at < line.size() && line[at] == ',') ++at;
      }
      key += '}';
      ++at;
    }
    // Searched from the end, so spaces inside label values do no harm.
    series[key] = std::stod(line.substr(line.rfind(' ') + 1));
  }
  return series;
}

SeriesValues QvoSeriesOfSummary(const std::string& summaryJson) {
  rapidjson::Document document;
  document.Parse(summaryJson.c_str());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("counters")) return {};
  SeriesValues series;
  for (const auto& family : document["counters"].GetObject()) {
    const std::string name = family.name.GetString();
    // The std::string makes this a comparison of text and not of two pointers.
    const bool histogram = family.value["type"].GetString() == std::string("histogram");
    for (const auto& one : family.value["series"].GetArray()) {
      std::string labels;
      for (const auto& label : one["labels"].GetObject()) {
        labels += (labels.empty() ? "" : ",") + std::string(label.name.GetString()) + "=" + label.value.GetString();
      }
      // Joins the series' own labels and an extra one, leaving out the braces when there are none:
      // with labels a=1, suffix _bucket and le=5, the key is name_bucket{a=1,le=5}.
      const auto key = [&](const std::string& suffix, const std::string& more) {
        const std::string all = labels.empty() ? more : more.empty() ? labels : labels + "," + more;
        return name + suffix + (all.empty() ? "" : "{" + all + "}");
      };
      if (!histogram) {
        series[key("", "")] = one["value"].GetDouble();
        continue;
      }
      // As the text format writes a histogram: its count, its sum, and
      // each bucket under the label le.
      series[key("_count", "")] = one["value"].GetDouble();
      series[key("_sum", "")] = one["sum"].GetDouble();
      for (const auto& bucket : one["buckets"].GetArray()) {
        series[key("_bucket", std::string("le=") + bucket["le"].GetString())] = bucket["count"].GetDouble();
      }
    }
  }
  return series;
}

std::string WaitForSummary(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) {
      const std::string text = ReadFile(path);
      // The file may be seen while still being written; the closing brace and newline are taken as
      // the sign that it is complete.
      if (text.ends_with("}\n")) return text;
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

Probe::Probe(const std::vector<std::string>& arguments) {
  // The shell sends standard output to /dev/null and leaves standard error on the pipe, where the
  // address is announced. exec keeps the process id, so signals sent through Process() reach the
  // analyzer itself.
  std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" > /dev/null", Analyzer(), "--metrics", "127.0.0.1:0"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  process_ = std::make_unique<BackgroundProcess>("/bin/sh", all);
  // Waiting for the end of the URL's line ensures that the whole port number has arrived before it
  // is parsed.
  if (process_->WaitForError("/metrics\n", 10s)) port_ = PortOfUrl(process_->ErrorSoFar());
}

// Spaces out the scrapes of ScrapeUntil, so that its loop does not spin.
void Probe::Pause() { std::this_thread::sleep_for(50ms); }

}  // namespace e2e
