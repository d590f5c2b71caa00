// The monitoring counters as a user and Prometheus see them: what GET
// /metrics serves after the last frame, what --summary-json writes and
// --stats shows, all the same counts, for every -j; promtool's check of the
// exposition; the run's end by a signal; the options refused.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "tests/e2e/support/Analyze.h"
#include "tests/e2e/support/MetricsProbe.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The families every exposition holds, with their help and type.
const char* const kFamilies[] = {
    "qvo_frames_read_total",         "qvo_frames_total",          "qvo_frames_without_type_total",
    "qvo_frames_skipped_total",      "qvo_capture_drops_total",   "qvo_registration_denials_total",
    "qvo_peer_requests_total",       "qvo_peer_replies_total",    "qvo_metrics_peers_folded_total",
    "qvo_registration_requests_total",            "qvo_registration_updates_total", "qvo_retransmissions_total",
    "qvo_sessions_opened_total",     "qvo_sessions_ended_total",  "qvo_late_replies_total",
    "qvo_airlink_records_total",     "qvo_peer_unanswered_total", "qvo_duplicate_frames_total",
    "qvo_unmatched_replies_total",   "qvo_registration_update_retransmissions_total",
};

// Runs `capture` with the counters served until the summary is written,
// then scrapes once and ends the lingering with SIGTERM.
struct ServedRun {
  // The text of the --summary-json file; it is read before the scrape, so both describe the
  // counters after the last frame.
  std::string summary;
  HttpResponse scrape;
  // Exit status and error output after the SIGTERM. The error output also holds the line that
  // names the endpoint's URL.
  ProcessResult result;
};

// The order of the steps carries the result: the summary appears once the reading is over, the
// scrape needs the process still lingering, and only then may the signal end it. The caller's
// arguments come first and the capture last, after the options added here.
ServedRun ServeToTheEnd(const std::string& capture, std::vector<std::string> arguments = {}) {
  // Numbers the summaries served-1.json, served-2.json and so on. With one name for all, the file
  // of an earlier call could satisfy the wait below before the new run has read anything.
  static int runs = 0;
  const std::string summaryPath = ScratchDirectory() + "/served-" + std::to_string(++runs) + ".json";
  arguments.insert(arguments.end(), {"--metrics-linger", "60", "--summary-json", summaryPath, capture});
  Probe probe(arguments);
  ServedRun run;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns a ServedRun. The caller notices a failed start by the
  // scrape's status.
  EXPECT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  run.summary = WaitForSummary(summaryPath, 30s);
  run.scrape = probe.Scrape();
  probe.Process().Signal(SIGTERM);
  run.result = probe.Process().Finish(10s);
  return run;
}

// promtool's verdict on an exposition: empty when it passes.
std::string PromtoolComplaints(const std::string& exposition) {
  static int checks = 0;
  const std::string path = ScratchDirectory() + "/exposition-" + std::to_string(++checks) + ".txt";
  WriteFile(path, exposition);
  // The path is handed to the shell as $0 rather than pasted into the command, so no character in
  // it needs escaping. With exec the exit status is promtool's own; when promtool is not installed
  // the shell's failure status comes back instead, and the verdict is not empty.
  const ProcessResult checked = RunProgram("/bin/sh", {"-c", "exec promtool check metrics < \"$0\"", path});
  // Any output counts as a complaint, even with exit status 0, so that a remark promtool does not
  // treat as an error still fails the test.
  if (checked.exitStatus == 0 && checked.out.empty() && checked.err.empty()) return "";
  return "exit " + std::to_string(checked.exitStatus) + ": " + checked.out + checked.err;
}

TEST(MetricsTest, TheSummaryHoldsWhatIsServedAfterTheLastFrame) {
  const ServedRun run = ServeToTheEnd(OperatorCapture(), {"-j", "4", "--no-text"});
  ASSERT_EQ(run.scrape.status, 200) << run.scrape.head;
  EXPECT_NE(run.scrape.head.find("Content-Type: text/plain"), std::string::npos) << run.scrape.head;
  // Both sources are brought to the same map from series to value, so the comparison below fails
  // for a series that only one of them holds as well as for a count that differs.
  const SeriesValues served = QvoSeriesOfExposition(run.scrape.body);
  EXPECT_EQ(QvoSeriesOfSummary(run.summary), served);
  // The literal counts from here on belong to the operator capture and change with it. The test of
  // the display filter relies on the same 1620 frames and 631 Registration Requests.
  EXPECT_EQ(served.at("qvo_frames_read_total"), 1620);
  EXPECT_EQ(served.at("qvo_frames_total{protocol=a11,type=Registration Request}"), 631);
  EXPECT_EQ(served.at("qvo_registration_denials_total{protocol=a11,code=136,description=Registration Denied - unknown "
                      "PDSN address}"),
            9);
  EXPECT_EQ(served.at("qvo_peer_requests_total{protocol=mip,agent=10.3.0.1}"), 81);
  // The lookup needs the series to exist, so this also checks that a counter still at zero is
  // served and not left out.
  EXPECT_EQ(served.at("qvo_metrics_peers_folded_total"), 0);
  // The space after the family's name keeps it from matching a longer name that begins the same
  // way, and the TYPE line is matched to its end so that the type is checked too.
  for (const char* family : kFamilies) {
    EXPECT_NE(run.scrape.body.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
    EXPECT_NE(run.scrape.body.find(std::string("# TYPE ") + family + " counter\n"), std::string::npos) << family;
  }
  // The gauge and the histograms are checked one by one, as the loop above accepts counters only.
  EXPECT_NE(run.scrape.body.find("# TYPE qvo_sessions_open gauge\n"), std::string::npos);
  EXPECT_NE(run.scrape.body.find("# TYPE qvo_response_time_seconds histogram\n"), std::string::npos);
  EXPECT_NE(run.scrape.body.find("# TYPE qvo_peer_response_time_seconds histogram\n"), std::string::npos);
  // A peer's unanswered Requests and response times, by its session: Mobile
  // IP's by the home agent, whatever agent the Requests went to.
  EXPECT_EQ(served.at("qvo_peer_unanswered_total{protocol=a11,pcf=10.1.0.1,pdsn=10.2.0.2}"), 3);
  EXPECT_EQ(served.at("qvo_peer_response_time_seconds_count{protocol=mip,agent=10.4.0.1}"), 81);
  // The agent that 81 Requests went to has its response time series all the same, with a count of
  // 0; the 81 times stand under the home agent.
  EXPECT_EQ(served.at("qvo_peer_response_time_seconds_count{protocol=mip,agent=10.3.0.1}"), 0);
  EXPECT_EQ(PromtoolComplaints(run.scrape.body), "");
  // The reading had ended: the signal only ends the lingering.
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  // The port is chosen at run time, so it is taken from the output itself and put back into the
  // expected line. All the rest is compared exactly, which also means that nothing else was
  // written to the error output.
  EXPECT_EQ(run.result.err, "qvo-analyze: serving the counters on http://127.0.0.1:" +
                                std::to_string(PortOfUrl(run.result.err)) + "/metrics\n");
}

// The sample captured twice over (mergecap of it with itself) has each of
// its 12 frames twice; without its 5 Requests (editcap), its 5 Replies and
// the Acknowledge answer nothing captured.
TEST(MetricsTest, FramesCapturedTwiceAndAnswersToNothingAreCounted) {
  const std::string sample = SourcePath("samples/a11-session.pcap");
  const std::string twice = ScratchDirectory() + "/twice.pcap";
  const std::string unasked = ScratchDirectory() + "/unasked.pcap";
  // Without -F pcap both tools would write pcapng, their default format.
  ASSERT_EQ(RunProgram("/usr/bin/mergecap", {"-F", "pcap", "-w", twice, sample, sample}).exitStatus, 0);
  // The numbers are the frames editcap leaves out. Of the 12 frames 7 remain, and 6 of those are
  // the 5 Replies and the Acknowledge expected as unmatched below.
  ASSERT_EQ(RunProgram("/usr/bin/editcap", {"-F", "pcap", sample, unasked, "1", "3", "5", "7", "11"}).exitStatus, 0);
  struct Case {
    std::string capture;
    int duplicates;
    int unmatched;
  };
  // Each capture must also leave the other counter at 0: the second copy of a Reply is a duplicate
  // and not an unmatched reply, and a Reply without its Request is not a duplicate.
  for (const Case& test : {Case{twice, 12, 0}, Case{unasked, 0, 6}}) {
    const std::string path = test.capture + ".json";
    const ProcessResult run = RunProgram(Analyzer(), {"-q", "--summary-json", path, test.capture});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const SeriesValues counted = QvoSeriesOfSummary(ReadFile(path));
    EXPECT_EQ(counted.at("qvo_duplicate_frames_total{protocol=a11}"), test.duplicates) << test.capture;
    EXPECT_EQ(counted.at("qvo_unmatched_replies_total{protocol=a11}"), test.unmatched) << test.capture;
  }
}

// The sample's second session tells service option 33 in its Active Start
// record; its first, redirected, tells none.
TEST(MetricsTest, SessionsAndAirlinkRecordsAreCountedByServiceOption) {
  const std::string path = ScratchDirectory() + "/service-options.json";
  const ProcessResult run = RunProgram(Analyzer(), {"-q", "--summary-json", path, SourcePath("samples/a11-session.pcap")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const SeriesValues counted = QvoSeriesOfSummary(ReadFile(path));
  // A session that tells no option is counted under "none" and not under "other", which has its
  // series even at 0.
  const std::pair<const char*, int> expected[] = {
      {"qvo_service_option_sessions_total{service_option=33}", 1},
      {"qvo_service_option_sessions_total{service_option=none}", 1},
      {"qvo_service_option_sessions_total{service_option=other}", 0},
      {"qvo_service_option_airlink_records_total{service_option=33}", 3},
      {"qvo_service_option_airlink_records_total{service_option=none}", 1},
  };
  for (const auto& [series, value] : expected) EXPECT_EQ(counted.at(series), value) << series;
}

TEST(MetricsTest, EveryJobCountCountsTheSame) {
  const std::string captures[] = {OperatorCapture(), GeneratedCapture("sessions")};
  // The whole summary is compared as text, not just its counters. The run with one job sets the
  // reference for each capture, and those with 3 and 8 jobs must repeat it byte for byte. Anything
  // in the document that varied from run to run, such as a time of day, would break this.
  for (const std::string& capture : captures) {
    std::string first;
    for (const char* jobs : {"1", "3", "8"}) {
      // The name holds the job count but not the capture, so the second capture overwrites the
      // files of the first. That does no harm, since each file is read right after its run has
      // ended.
      const std::string path = ScratchDirectory() + "/jobs-" + jobs + ".json";
      const ProcessResult run = RunProgram(Analyzer(), {"--no-text", "-j", jobs, "--summary-json", path, capture});
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      const std::string summary = ReadFile(path);
      if (first.empty()) first = summary;
      EXPECT_EQ(summary, first) << capture << " -j " << jobs;
    }
  }
}

// The rows of a section of the sessions' summary: its label, its count.
std::map<std::string, double> SummarySection(const std::string& text, const std::string& heading) {
  std::map<std::string, double> rows;
  // The heading must fill a line of its own, so the same words inside a row are not taken for it.
  // An unknown heading gives an empty map, and the callers' lookups then fail.
  std::size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  // Skips the heading and the two newlines around it, to the start of the first row. A blank line
  // ends the section.
  at += heading.size() + 2;
  while (at < text.size() && text[at] != '\n') {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const std::size_t count = line.find_first_not_of(' ');
    // The gap is the first pair of spaces after the count. In a row of 10 spaces, "15", two spaces
    // and "still open", the count starts at 10, the gap is at 12 and the label starts at 14.
    // Labels may hold pairs of spaces themselves, as "3GPP2 A11  active" does, because only the
    // first pair splits the row.
    const std::size_t gap = line.find("  ", count);
    rows[line.substr(gap + 2)] = std::stod(line.substr(count, gap - count));
    at = end + 1;
  }
  return rows;
}

// The sum of a family's series whose labels hold `label`.
double SumOf(const SeriesValues& series, const std::string& family, const std::string& label) {
  // An empty `label` takes every labelled series of the family. The brace after the name keeps
  // qvo_sessions_open from also summing qvo_sessions_opened_total; it also means that a series
  // without labels is not counted.
  double sum = 0;
  for (const auto& [key, value] : series) {
    if (key.starts_with(family + "{") && key.find(label) != std::string::npos) sum += value;
  }
  return sum;
}

// The session-level counters of a run against the summary below its
// session table: Requests by outcome, sessions by final state, the
// response times and their 90th percentile's bucket, the same at -j 1 and -j 8.
TEST(MetricsTest, TheSessionCountersAgreeWithTheSessionsSummary) {
  // Each row's label in the printed table, with its pair of spaces, against the labels of the
  // counter. The wording differs in places: what the table calls deregistered for Mobile IP is
  // counted as released_by_pcf.
  const std::pair<const char*, const char*> kStates[] = {
      {"3GPP2 A11  active", "protocol=a11,state=active"},
      {"3GPP2 A11  redirected", "protocol=a11,state=redirected"},
      {"3GPP2 A11  unanswered", "protocol=a11,state=unanswered"},
      {"3GPP2 A11  released by PCF", "protocol=a11,state=released_by_pcf"},
      {"3GPP2 A11  released by PDSN", "protocol=a11,state=released_by_pdsn"},
      {"3GPP2 A11  expired", "protocol=a11,state=expired"},
      {"Mobile IP  deregistered", "protocol=mip,state=released_by_pcf"},
  };
  for (const char* jobs : {"1", "8"}) {
    const std::string path = ScratchDirectory() + "/sessions-counters-" + jobs + ".json";
    const ProcessResult run =
        RunProgram(Analyzer(), {"--no-text", "-j", jobs, "--sessions", "--summary-json", path, OperatorCapture()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string document = ReadFile(path);
    const SeriesValues counted = QvoSeriesOfSummary(document);
    const auto requests = SummarySection(run.out, "Requests and answers");
    const auto codes = SummarySection(run.out, "Reply codes");
    const auto states = SummarySection(run.out, "Sessions by final state");
    const auto times = SummarySection(run.out, "Response times (ms)");
    // A state that the table prints and kStates does not list would otherwise go unchecked.
    ASSERT_EQ(states.size(), std::size(kStates)) << run.out;
    EXPECT_EQ(SumOf(counted, "qvo_registration_requests_total", ""), requests.at("requests")) << jobs;
    EXPECT_EQ(SumOf(counted, "qvo_registration_requests_total", "outcome=accepted"),
              codes.at("3GPP2 A11  0    Registration Accepted") + codes.at("Mobile IP  0    Registration Accepted"));
    // One reply code stands for all denials here, so the equality holds only while the capture has
    // no other code that denies.
    EXPECT_EQ(SumOf(counted, "qvo_registration_requests_total", "outcome=denied"),
              codes.at("3GPP2 A11  136  Registration Denied - unknown PDSN address"));
    // Unanswered updates have a family of their own, while the table counts them together with the
    // unanswered Requests, so the two are added up first.
    EXPECT_EQ(SumOf(counted, "qvo_registration_requests_total", "outcome=unanswered") +
                  counted.at("qvo_registration_updates_total{outcome=unanswered}"),
              requests.at("requests unanswered"));
    EXPECT_EQ(counted.at("qvo_registration_updates_total{outcome=acknowledged}"), requests.at("acknowledges"));
    EXPECT_EQ(SumOf(counted, "qvo_retransmissions_total", ""), requests.at("retransmissions"));
    EXPECT_EQ(SumOf(counted, "qvo_late_replies_total", ""),
              requests.at("late replies and acknowledges (after the reply timeout)"));
    for (const auto& [row, labels] : kStates) {
      EXPECT_EQ(counted.at(std::string("qvo_sessions_ended_total{") + labels + "}"), states.at(row)) << row;
    }
    // Opened and ended are equal although 15 sessions are still open at the end of the capture:
    // those too are counted as ended, under the state they were left in.
    EXPECT_EQ(SumOf(counted, "qvo_sessions_ended_total", ""), SumOf(counted, "qvo_sessions_opened_total", ""));
    EXPECT_EQ(SumOf(counted, "qvo_sessions_open", ""), 15);
    EXPECT_NE(run.out.find("\n          15  still open at the end of the capture\n"), std::string::npos);
    EXPECT_EQ(SumOf(counted, "qvo_response_time_seconds_count", ""), times.at("answered"));
    // The document's sessions section is that summary.
    rapidjson::Document parsed;
    parsed.Parse(document.c_str());
    ASSERT_TRUE(parsed.IsObject() && parsed.HasMember("sessions")) << document.substr(0, 200);
    const auto& sessions = parsed["sessions"];
    // The labels of these rows are the keys of the JSON object as they stand, so each row is
    // looked up by its own text.
    for (const auto& [label, count] : requests) {
      EXPECT_EQ(sessions["requests_and_answers"][label.c_str()].GetDouble(), count) << label;
    }
    for (const auto& [row, labels] : kStates) {
      std::string name = row;
      // The JSON names the states with a single space: "3GPP2 A11  active" in the table is "3GPP2
      // A11 active" there.
      name.erase(name.find("  "), 1);
      EXPECT_EQ(sessions["states"][name.c_str()].GetDouble(), states.at(row)) << row;
    }
    EXPECT_EQ(sessions["response_times_ms"]["90%"].GetDouble(), times.at("90%"));
    // The first bucket holding 90 % of the answers is the one the whole
    // run's 90th percentile falls in.
    const double answered = times.at("answered");
    // The table gives milliseconds, the bounds of the buckets are in seconds.
    const double percentile = times.at("90%") / 1000;
    double lower = 0;
    for (const char* bound : {"0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1"}) {
      // Buckets are cumulative: each counts all answers up to its bound. If 100 were answered,
      // with 80 up to 0.025 and 95 up to 0.05, the second would be the first to reach 90, and the
      // percentile would have to lie above 0.025 and at most at 0.05. The closing brace ends the
      // bound, so that "1" does not match a longer number beginning with it.
      if (SumOf(counted, "qvo_response_time_seconds_bucket", std::string("le=") + bound + "}") >= 0.9 * answered) {
        EXPECT_GT(percentile, lower) << bound;
        EXPECT_LE(percentile, std::stod(bound)) << bound;
        break;
      }
      lower = std::stod(bound);
    }
  }
}

TEST(MetricsTest, PromtoolPassesTheExpositionOfEverySampleAndTheOperatorScenario) {
  std::vector<std::string> captures = {OperatorCapture()};
  // Each entry of the directory is run as a capture, so whatever is added to the samples is tested
  // here without further change, and has to be a file the analyzer can read.
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("samples"))) {
    captures.push_back(entry.path().string());
  }
  // At least four samples besides the operator capture; a directory found nearly empty must not
  // let the test pass.
  ASSERT_GT(captures.size(), 4u);
  for (const std::string& capture : captures) {
    const ServedRun run = ServeToTheEnd(capture);
    ASSERT_EQ(run.scrape.status, 200) << capture;
    EXPECT_EQ(QvoSeriesOfSummary(run.summary), QvoSeriesOfExposition(run.scrape.body)) << capture;
    EXPECT_EQ(PromtoolComplaints(run.scrape.body), "") << capture;
  }
}

// A stop signal in the middle of a file: the run ends as it does, with the
// summary of the frames read until then, its counters those served last.
TEST(MetricsTest, AStopSignalEndsTheRunWithItsSummary) {
  // Enough frames that the signal should arrive while the file is still being read; the exit
  // status checked below tells whether it did.
  constexpr int kFrames = 500000;
  const std::string capture = ScratchDirectory() + "/long-sessions.pcap";
  ASSERT_EQ(RunProgram(BinaryPath("qvo-make-capture"), {"--frames", std::to_string(kFrames), "sessions", capture}).exitStatus, 0);
  const std::string summaryPath = ScratchDirectory() + "/stopped.json";
  Probe probe({"--metrics-linger", "60", "--summary-json", summaryPath, capture});
  ASSERT_NE(probe.Port(), 0) << probe.Process().ErrorSoFar();
  // The family may be missing from an early scrape, hence the check for its presence before the
  // lookup. The assertion below applies the same condition again to what the wait returned, since
  // the wait can also run out of time.
  const auto reading = [](const SeriesValues& series) {
    return series.contains("qvo_frames_read_total") && series.at("qvo_frames_read_total") > 0;
  };
  ASSERT_TRUE(reading(probe.ScrapeUntil(reading, 20s)));
  probe.Process().Signal(SIGTERM);
  const ProcessResult result = probe.Process().Finish(20s);
  // 143 is 128 plus 15, the number of SIGTERM. A run signalled after its reading, while it
  // lingers, exits with 0 as in ServeToTheEnd, so this tells the two apart.
  ASSERT_EQ(result.exitStatus, 143) << "the run ended before the signal: " << result.err;
  const std::string summary = ReadFile(summaryPath);
  const SeriesValues counted = QvoSeriesOfSummary(summary);
  const double read = counted.at("qvo_frames_read_total");
  EXPECT_GT(read, 0);
  EXPECT_LT(read, kFrames);
  // The count goes through long because std::to_string of a double would append decimals. The
  // comma after it closes the number, so that 12 does not match 123.
  EXPECT_NE(summary.find("{\"statistics\":{\"frames_read\":" + std::to_string(static_cast<long>(read)) + ","),
            std::string::npos)
      << summary.substr(0, 200);
}

TEST(MetricsTest, StatsShowTheCountersWithTheHostsLabels) {
  const std::string capture = OperatorCapture();
  // The reference: the same options without --summary-json, which is what adds the section of the
  // counters to the statistics.
  const ProcessResult plain = RunProgram(Analyzer(), {"--no-text", "--stats", capture});
  const ProcessResult counted =
      RunProgram(Analyzer(), {"--no-text", "--stats", "--summary-json", ScratchDirectory() + "/stats.json", capture});
  ASSERT_EQ(counted.exitStatus, 0) << counted.err;
  EXPECT_EQ(plain.out.find("Monitoring counters"), std::string::npos);
  // The statistics as before, then the section of the counters.
  ASSERT_TRUE(counted.out.starts_with(plain.out));
  // What follows the part both runs have in common, which the assertion above has just
  // established.
  const std::string section = counted.out.substr(plain.out.size());
  EXPECT_TRUE(section.starts_with("\nMonitoring counters, as --metrics serves them\n        1620  qvo_frames_read_total\n"))
      << section;
  // The heading names the labels in the order of the columns below it, after the count.
  EXPECT_NE(section.find("\nqvo_registration_denials_total (protocol, code, description)\n"
                         "           9  a11  136  Registration Denied - unknown PDSN address\n"),
            std::string::npos)
      << section;
}

// With a display filter the frames it hides are decoded all the same, as
// --stats says: the summary counts them and the frames shown apart.
TEST(MetricsTest, TheSummaryTellsTheFramesADisplayFilterHides) {
  const std::string path = ScratchDirectory() + "/filtered.json";
  const ProcessResult run =
      RunProgram(Analyzer(), {"-q", "--stats", "-Y", "a11.type == 1", "--summary-json", path, OperatorCapture()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The two parts add up to the whole, 989 + 631 = 1620, and the frames shown are the Registration
  // Requests that the first test counts by type.
  EXPECT_NE(run.out.find("        1620  frames decoded\n         989  not shown: hidden by the display filter\n"
                         "         631  shown: selected by the display filter"),
            std::string::npos)
      << run.out;
  // Compared from the first byte, so the order of the keys is fixed as well as their values.
  EXPECT_TRUE(ReadFile(path).starts_with(
      "{\"statistics\":{\"frames_read\":1620,\"frames_decoded\":1620,\"frames_hidden_by_display_filter\":989,"
      "\"frames_shown\":631,\"frames_at_regex_match_limit\":0,\"decoded_truncated\":0,"))
      << ReadFile(path).substr(0, 300);
}

TEST(MetricsTest, EndpointsThatCannotBeAreRefused) {
  // A listener of the test's own makes the port that is in use. The address leaves the port at 0,
  // so the system picks a free one, and getsockname then tells which.
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string inUse = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const std::string capture = SourcePath("samples/a11-session.pcap");
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Each case fails for one reason, and its message is compared whole. The documentation address
  // is assigned to no host, which makes the bind itself fail.
  const Case cases[] = {
      {{"--metrics-linger", "5", capture}, "qvo-analyze: --metrics-linger needs --metrics\n"},
      {{"--metrics", inUse, capture}, "qvo-analyze: --metrics " + inUse + ": cannot listen: Address already in use\n"},
      {{"--metrics", "192.0.2.1:0", capture},
       "qvo-analyze: --metrics 192.0.2.1:0: cannot listen: Cannot assign requested address\n"},
      {{"--metrics", "[::1]:0", capture},
       "qvo-analyze: --metrics [::1]:0: this build's HTTP server (civetweb) has no IPv6; give an IPv4 address\n"},
      {{"--metrics", "localhost:9464", capture},
       "qvo-analyze: --metrics localhost:9464: not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)\n"},
      {{"--metrics-peers", "1001", capture}, "qvo-analyze: --metrics-peers 1001: not a number of peers from 0 to 1000\n"},
      {{"--metrics", "0", "--metrics-linger", "soon", capture},
       "qvo-analyze: --metrics-linger soon: not a number of seconds\n"},
  };
  for (const Case& test : cases) {
    const ProcessResult run = RunProgram(Analyzer(), test.arguments);
    // A refusal is exit status 2, one line of error output and nothing on the standard output: no
    // frame of the capture has been printed.
    EXPECT_EQ(run.exitStatus, 2) << test.error;
    EXPECT_EQ(run.err, test.error);
    EXPECT_EQ(run.out, "") << test.error;
  }
  // Closed only after the last case, as the port has to stay taken while the analyzer tries to
  // listen on it.
  close(taken);
}

}  // namespace
}  // namespace e2e
