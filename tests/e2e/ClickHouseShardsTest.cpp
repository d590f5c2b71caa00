// Several probes, one column database: the operator scenario split three
// ways by PCF, each part's session and transaction rows loaded as written
// into tables of its own (a database each: the shards of a cluster on one
// Debian ClickHouse server), a Distributed table over the three; what SQL
// counts over the shards (sessions by state, Replies by code, requests,
// retransmissions, unanswered, answers and their 90th percentile) is what
// one analyzer's summary says of the whole capture, and the README's
// queries give over the shards what they give over the whole run's rows.
// The tables are the ones shipped, created as the README creates them; the
// test starts and stops the server itself, in a folder of its own under the
// build tree.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/ClickHouseServer.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::string> kShards = {"probe0", "probe1", "probe2"};
constexpr char kCluster[] = "qvo_probes";
// The Distributed tables over the shards, and the whole run's own tables.
constexpr char kOverShards[] = "qvo";
constexpr char kWhole[] = "whole";
const char* const kTables[] = {"sessions", "transactions"};

// The rows of an answer in TabSeparated, split into their fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// A query's answer by its first fields (all but the last), the last a number.
std::map<std::string, double> ByKey(const std::string& text) {
  std::map<std::string, double> values;
  for (const std::vector<std::string>& row : Rows(text)) {
    std::string key;
    for (std::size_t field = 0; field + 1 < row.size(); ++field) key += (field == 0 ? "" : " ") + row[field];
    values[key] = std::stod(row.back());
  }
  return values;
}

// The sessions summary's part of --summary-json: `group`'s counts by name.
std::map<std::string, double> SummaryCounts(const std::string& summary, const char* group) {
  rapidjson::Document document;
  document.Parse(summary.c_str());
  std::map<std::string, double> counts;
  if (!document.IsObject() || !document.HasMember("sessions")) return counts;
  for (const auto& member : document["sessions"][group].GetObject()) {
    counts[member.name.GetString()] = member.value.GetDouble();
  }
  return counts;
}

// The reply codes of the session table's summary: "3GPP2 A11 136" and its count.
std::map<std::string, double> ReplyCodes(const std::string& table) {
  std::map<std::string, double> codes;
  const std::size_t start = table.find("\nReply codes\n");
  if (start == std::string::npos) return codes;
  std::istringstream lines(table.substr(start + 13, table.find("\n\n", start + 13) - start - 13));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string count, protocol, name, code;
    words >> count >> protocol >> name >> code;
    codes[protocol + " " + name + " " + code] = std::stod(count);
  }
  return codes;
}

// The README's queries: its block of SQL, each query ending in ";".
std::vector<std::string> ReadmeQueries() {
  const std::string readme = ReadFile(SourcePath("README.md"));
  const std::size_t section = readme.find("### Sessions in a column database");
  const std::size_t start = readme.find("```sql\n", section);
  if (section == std::string::npos || start == std::string::npos) return {};
  const std::string block = readme.substr(start + 7, readme.find("```", start + 7) - start - 7);
  std::vector<std::string> queries;
  std::istringstream statements(block);
  for (std::string query; std::getline(statements, query, ';');) {
    if (query.find("SELECT") != std::string::npos) queries.push_back(query);
  }
  return queries;
}

TEST(ClickHouseShardsTest, TheShardsRowsAddUpToWhatOneAnalyzerCounts) {
  ASSERT_TRUE(fs::exists(ClickHouseServer::kProgram)) << "Debian's clickhouse-server package";
  ASSERT_TRUE(fs::exists(ClickHouseServer::kClient)) << "Debian's clickhouse-client package";
  const std::string folder = QV_COMPONENT_DIR "/" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string capture = OperatorCapture();

  const std::string summaryPath = folder + "/whole.json";
  const ProcessResult whole = RunProgram(Analyzer(), {"-q", "--sessions", "--summary-json", summaryPath, "--sessions-rows",
                                                      folder + "/whole.sessions", "--transactions-rows",
                                                      folder + "/whole.transactions", capture});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const std::string summary = ReadFile(summaryPath);
  for (std::size_t part = 0; part < std::size(kOperatorPartsByPcf); ++part) {
    const std::string stem = folder + "/" + kShards[part];
    const ProcessResult run = RunProgram(Analyzer(), {"-q", "-f", kOperatorPartsByPcf[part], "--sessions-rows", stem + ".sessions",
                                                      "--transactions-rows", stem + ".transactions", capture});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }

  ClickHouseServer server(folder, kCluster, kShards);
  ASSERT_TRUE(server.WaitUntilReady(60s)) << server.ErrorSoFar();

  // The tables of each shard and of the whole run, as the README makes them.
  std::vector<std::string> databases = kShards;
  databases.push_back(kWhole);
  for (const std::string& database : databases) {
    ASSERT_TRUE(server.Query("", "CREATE DATABASE " + database).Ok());
    for (const char* table : kTables) {
      const std::string sql = ReadFile(SourcePath(std::string("share/clickhouse/") + table + ".sql"));
      const ProcessResult created = server.Client({"--database", database, "--multiquery"}, sql);
      ASSERT_EQ(created.exitStatus, 0) << created.err;
    }
  }
  ASSERT_TRUE(server.Query("", "CREATE DATABASE " + std::string(kOverShards)).Ok());
  for (const char* table : kTables) {
    const std::string distributed = std::string("CREATE TABLE ") + table + " AS " + kShards[0] + "." + table +
                                    " ENGINE = Distributed(" + kCluster + ", '', " + table + ")";
    const ClickHouseAnswer made = server.Query(kOverShards, distributed);
    ASSERT_TRUE(made.Ok()) << made.body;
  }
  // The sessions over HTTP, the transactions with clickhouse-client, each
  // file as written.
  const auto load = [&](const std::string& database, const std::string& stem) {
    const ClickHouseAnswer sessions =
        server.Query(database, "INSERT INTO sessions FORMAT JSONEachRow", ReadFile(stem + ".sessions"));
    EXPECT_TRUE(sessions.Ok()) << database << ": " << sessions.body;
    const ProcessResult transactions =
        server.Client({"--database", database, "--query", "INSERT INTO transactions FORMAT JSONEachRow"},
                      ReadFile(stem + ".transactions"));
    EXPECT_EQ(transactions.exitStatus, 0) << database << ": " << transactions.err;
  };
  for (const std::string& shard : kShards) load(shard, folder + "/" + shard);
  load(kWhole, folder + "/whole");

  const auto ask = [&](const std::string& database, const std::string& query) {
    const ClickHouseAnswer answer = server.Query(database, query);
    EXPECT_TRUE(answer.Ok()) << query << ": " << answer.body;
    return answer.body;
  };
  // Each shard holds sessions of its own PCFs alone.
  for (const std::string& shard : kShards) {
    EXPECT_NE(ask(shard, "SELECT count() FROM sessions"), "0\n") << shard;
  }

  // Sessions by final state, as the summary names them.
  const std::map<std::string, double> states = ByKey(ask(
      kOverShards,
      "SELECT if(protocol = 'A11', '3GPP2 A11', protocol), state, count() FROM sessions GROUP BY protocol, state"));
  EXPECT_EQ(states, SummaryCounts(summary, "states"));
  // Replies by code, denials among them.
  const std::map<std::string, double> codes =
      ByKey(ask(kOverShards, "SELECT if(protocol = 'A11', '3GPP2 A11', protocol), code, sum(count) FROM sessions "
                             "ARRAY JOIN replies.code AS code, replies.count AS count GROUP BY protocol, code"));
  EXPECT_EQ(codes, ReplyCodes(whole.out));
  EXPECT_GT(codes.count("3GPP2 A11 136"), 0u) << whole.out;
  // Requests, retransmissions and unanswered Requests, by session and by
  // transaction (none left out of this capture's sessions).
  const std::map<std::string, double> requests = SummaryCounts(summary, "requests_and_answers");
  const std::vector<std::vector<std::string>> sums =
      Rows(ask(kOverShards, "SELECT sum(requests), sum(retransmissions), sum(unanswered), sum(transactions_omitted) "
                            "FROM sessions"));
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0], (std::vector<std::string>{std::to_string(static_cast<int>(requests.at("requests"))),
                                                std::to_string(static_cast<int>(requests.at("retransmissions"))),
                                                std::to_string(static_cast<int>(requests.at("requests unanswered"))),
                                                "0"}));
  const std::vector<std::vector<std::string>> transactions =
      Rows(ask(kOverShards, "SELECT countIf(kind = 'registration'), sum(retransmissions), sum(unanswered), "
                            "count(response), round(quantileExact(0.9)(response) * 1000, 3) FROM transactions"));
  const std::map<std::string, double> times = SummaryCounts(summary, "response_times_ms");
  ASSERT_EQ(transactions.size(), 1u);
  ASSERT_EQ(transactions[0].size(), 5u);
  EXPECT_EQ(std::stod(transactions[0][0]), requests.at("requests"));
  EXPECT_EQ(std::stod(transactions[0][1]), requests.at("retransmissions"));
  EXPECT_EQ(std::stod(transactions[0][2]), requests.at("requests unanswered"));
  EXPECT_EQ(std::stod(transactions[0][3]), times.at("answered"));
  EXPECT_EQ(std::stod(transactions[0][4]), times.at("90%"));

  // The README's queries: the same answers over the shards as over the
  // whole run's rows.
  const std::vector<std::string> queries = ReadmeQueries();
  EXPECT_EQ(queries.size(), 3u);
  for (const std::string& query : queries) {
    const std::string overShards = ask(kOverShards, query);
    EXPECT_NE(overShards, "") << query;
    EXPECT_EQ(overShards, ask(kWhole, query)) << query;
  }

  EXPECT_TRUE(server.Stop(30s)) << server.ErrorSoFar();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace e2e
