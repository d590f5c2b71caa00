// Debian's ClickHouse server, run by a test in a folder of its own: its
// configuration and data there, its HTTP and native ports on the loopback
// chosen free, and a cluster of shards that are databases of this one
// server. Started when made, stopped (killed if it will not stop) when
// destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/support/Processes.h"

namespace e2e {

struct ClickHouseAnswer {
  int status = 0;  // the HTTP status; 0 for none
  std::string body;

  bool Ok() const noexcept { return status == 200; }
};

class ClickHouseServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/clickhouse-server";
  static constexpr const char* kClient = "/usr/bin/clickhouse-client";

  // `shards`: the databases of the cluster `cluster`, one shard each.
  ClickHouseServer(const std::string& folder, const std::string& cluster, const std::vector<std::string>& shards);
  ~ClickHouseServer();
  ClickHouseServer(const ClickHouseServer&) = delete;
  ClickHouseServer& operator=(const ClickHouseServer&) = delete;

  // Whether it answers /ping within `limit`.
  bool WaitUntilReady(std::chrono::seconds limit);
  // `query` run in `database` over HTTP, `body` its input (the rows of an
  // INSERT ... FORMAT).
  ClickHouseAnswer Query(const std::string& database, const std::string& query, const std::string& body = "") const;
  // clickhouse-client on the native port with `arguments`, `input` its
  // standard input.
  ProcessResult Client(const std::vector<std::string>& arguments, const std::string& input) const;
  // Stops it with SIGTERM; whether it ended in time.
  bool Stop(std::chrono::seconds limit);
  std::string ErrorSoFar() const { return process_->ErrorSoFar(); }
  std::uint16_t HttpPort() const noexcept { return httpPort_; }

 private:
  std::string folder_;
  std::uint16_t httpPort_;
  std::uint16_t nativePort_;
  std::unique_ptr<BackgroundProcess> process_;
};

}  // namespace e2e
