// Several probes, one Prometheus: the operator scenario split three ways by
// PCF, each part read by an analyzer of its own serving its counters on a
// loopback port; Debian's Prometheus server scrapes the three every second,
// and its sums over the probes (frames by message type, Requests by outcome,
// sessions by final state, the response times' buckets) are what one
// analyzer counts over the whole capture; the buckets summed place the 90th
// percentile where the whole run's sessions summary puts it. The test starts and stops everything
// itself, in a folder of its own under the build tree.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/MetricsProbe.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPrometheus[] = "/usr/bin/prometheus";


std::string QueryTarget(const std::string& query) { return "/api/v1/query?query=" + PercentEncoded(query); }

// An instant query's vector, by the value of `label` of each element.
std::map<std::string, double> Query(std::uint16_t port, const std::string& query, const std::string& label) {
  const HttpResponse response = HttpGet(port, QueryTarget(query));
  rapidjson::Document document;
  document.Parse(response.body.c_str());
  std::map<std::string, double> values;
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("data")) return values;
  for (const auto& element : document["data"]["result"].GetArray()) {
    const auto& metric = element["metric"];
    const std::string key = metric.HasMember(label.c_str()) ? metric[label.c_str()].GetString() : "";
    values[key] = std::stod(element["value"][1].GetString());
  }
  return values;
}

// The whole capture's frames by message type, as one analyzer counts them.
std::map<std::string, double> FramesByType(const SeriesValues& summary) {
  std::map<std::string, double> byType;
  const std::string prefix = "qvo_frames_total{";
  for (const auto& [series, value] : summary) {
    if (!series.starts_with(prefix)) continue;
    const std::size_t type = series.find("type=");
    byType[series.substr(type + 5, series.size() - type - 6)] += value;
  }
  return byType;
}

// The sums of `family`'s series by the value of `label`.
std::map<std::string, double> SumsBy(const SeriesValues& summary, const std::string& family, const std::string& label) {
  std::map<std::string, double> sums;
  for (const auto& [series, value] : summary) {
    if (!series.starts_with(family + "{")) continue;
    const std::size_t at = series.find(label + "=") + label.size() + 1;
    sums[series.substr(at, series.find_first_of(",}", at) - at)] += value;
  }
  return sums;
}

// The response times' buckets by upper bound, read as numbers: Prometheus
// and the exposition may write a bound differently.
std::map<double, double> ByBound(const std::map<std::string, double>& buckets) {
  std::map<double, double> byBound;
  for (const auto& [bound, count] : buckets) byBound[std::stod(bound)] += count;
  return byBound;
}

// The whole run's 90th percentile in seconds, from its sessions summary.
double NinetiethPercentile(const std::string& text) {
  const std::size_t at = text.find("  90%\n");
  if (at == std::string::npos) return -1;
  const std::size_t start = text.rfind(' ', at - 1) + 1;
  return std::stod(text.substr(start, at - start)) / 1000;
}

TEST(SeveralProbesTest, PrometheusSumsTheProbesToWhatOneAnalyzerCounts) {
  ASSERT_TRUE(fs::exists(kPrometheus)) << "Debian's prometheus package";
  const std::string folder = QV_COMPONENT_DIR "/" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder + "/data");
  const std::string capture = OperatorCapture();

  const std::string wholePath = folder + "/whole.json";
  const ProcessResult whole = RunProgram(Analyzer(), {"--no-text", "--sessions", "--summary-json", wholePath, capture});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const SeriesValues wholeSeries = QvoSeriesOfSummary(ReadFile(wholePath));
  const std::map<std::string, double> expected = FramesByType(wholeSeries);
  ASSERT_EQ(expected.size(), 4u);
  const std::map<std::string, double> outcomes = SumsBy(wholeSeries, "qvo_registration_requests_total", "outcome");
  const std::map<std::string, double> states = SumsBy(wholeSeries, "qvo_sessions_ended_total", "state");
  const std::map<double, double> buckets = ByBound(SumsBy(wholeSeries, "qvo_response_time_seconds_bucket", "le"));
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_EQ(buckets.size(), 14u);
  const double percentile = NinetiethPercentile(whole.out);
  ASSERT_GT(percentile, 0) << whole.out;

  std::vector<std::unique_ptr<Probe>> probes;
  std::string targets;
  for (std::size_t part = 0; part < std::size(kOperatorPartsByPcf); ++part) {
    probes.push_back(std::make_unique<Probe>(std::vector<std::string>{
        "--no-text", "-f", kOperatorPartsByPcf[part], "--metrics-linger", "60", "--summary-json",
        folder + "/probe-" + std::to_string(part) + ".json", capture}));
    ASSERT_NE(probes.back()->Port(), 0) << probes.back()->Process().ErrorSoFar();
    targets += (targets.empty() ? "'" : ", '") + std::string("127.0.0.1:") + std::to_string(probes.back()->Port()) + "'";
  }
  WriteFile(folder + "/prometheus.yml",
            "global:\n"
            "  scrape_interval: 1s\n"
            "  evaluation_interval: 1s\n"
            "scrape_configs:\n"
            "  - job_name: qvo\n"
            "    static_configs:\n"
            "      - targets: [" + targets + "]\n");
  const std::uint16_t port = FreeLoopbackPort();
  BackgroundProcess prometheus(kPrometheus,
                               {"--config.file=" + folder + "/prometheus.yml", "--storage.tsdb.path=" + folder + "/data",
                                "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"});

  // Every probe has read its part (its summary is written), and a scrape
  // since then has reached Prometheus: the sum settles on the final counts.
  for (std::size_t part = 0; part < std::size(kOperatorPartsByPcf); ++part) {
    ASSERT_FALSE(WaitForSummary(folder + "/probe-" + std::to_string(part) + ".json", 20s).empty()) << part;
  }
  std::map<std::string, double> summed;
  std::map<std::string, double> up;
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < deadline) {
    up = Query(port, "count by (job) (up == 1)", "job");
    summed = Query(port, "sum by (type) (qvo_frames_total)", "type");
    if (up["qvo"] == 3 && summed == expected) break;
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(up["qvo"], 3) << prometheus.ErrorSoFar();
  EXPECT_EQ(summed, expected) << prometheus.ErrorSoFar();
  EXPECT_EQ(Query(port, "sum by (outcome) (qvo_registration_requests_total)", "outcome"), outcomes);
  EXPECT_EQ(Query(port, "sum by (state) (qvo_sessions_ended_total)", "state"), states);
  const std::map<double, double> summedBuckets =
      ByBound(Query(port, "sum by (le) (qvo_response_time_seconds_bucket)", "le"));
  EXPECT_EQ(summedBuckets, buckets);
  // The first bucket holding 90 % of the answers holds the percentile, and
  // the one below it does not.
  const double answered = summedBuckets.empty() ? 0 : summedBuckets.rbegin()->second;
  double lower = 0;
  for (const auto& [bound, count] : summedBuckets) {
    if (count < 0.9 * answered) {
      lower = bound;
      continue;
    }
    EXPECT_GT(percentile, lower);
    EXPECT_LE(percentile, bound);
    break;
  }
  // Each probe counted frames of its own part only.
  const std::map<std::string, double> read = Query(port, "qvo_frames_read_total", "instance");
  ASSERT_EQ(read.size(), 3u);
  for (const auto& [instance, frames] : read) EXPECT_GT(frames, 0) << instance;

  prometheus.Signal(SIGTERM);
  EXPECT_TRUE(prometheus.WaitForExit(20s));
  for (const std::unique_ptr<Probe>& probe : probes) {
    probe->Process().Signal(SIGTERM);
    EXPECT_EQ(probe->Process().Finish(10s).exitStatus, 0);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace e2e
