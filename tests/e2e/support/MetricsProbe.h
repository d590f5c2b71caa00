// qvo-analyze serving its counters, as the metrics tests start it: on a port
// of 127.0.0.1 the system picks, its frames' output to /dev/null, its
// counters read back from GET /metrics and from --summary-json.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/HttpClient.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {

// Every qvo_ series of a summary or an exposition: "name{label=value,...}"
// (the labels in the order served) and its value.
using SeriesValues = std::map<std::string, double>;

SeriesValues QvoSeriesOfExposition(const std::string& exposition);
SeriesValues QvoSeriesOfSummary(const std::string& summaryJson);

// Waits up to `limit` for the --summary-json file to be complete; its text,
// or empty.
std::string WaitForSummary(const std::string& path, std::chrono::milliseconds limit);

class Probe {
 public:
  // `arguments` without --metrics, which the probe adds.
  explicit Probe(const std::vector<std::string>& arguments);

  // 0 when it did not say it serves within ten seconds.
  std::uint16_t Port() const noexcept { return port_; }
  BackgroundProcess& Process() noexcept { return *process_; }
  HttpResponse Scrape() const { return HttpGet(port_, "/metrics"); }
  // The series scraped until `done` holds of them or `limit` passes.
  template <typename Done>
  SeriesValues ScrapeUntil(Done done, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const SeriesValues series = QvoSeriesOfExposition(Scrape().body);
      if (done(series) || std::chrono::steady_clock::now() >= deadline) return series;
      Pause();
    }
  }

 private:
  static void Pause();

  std::unique_ptr<BackgroundProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace e2e
