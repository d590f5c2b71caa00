/*
 * Runs a ClickHouse server as a child process for a test and talks to it over two ports. The
 * constructor picks the ports, writes the configuration that names them and starts the program, so
 * WaitUntilReady has to succeed before Query or Client can expect an answer. Query goes over HTTP
 * through HttpExchange, while Client runs the command-line client against the native port. The
 * folder given at construction holds the configuration, the server's data and the client's input
 * files.
 */
#include "tests/e2e/support/ClickHouseServer.h"

#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/e2e/support/HttpClient.h"
#include "tests/e2e/support/Paths.h"

namespace e2e {

namespace {

// The server's whole configuration: the loopback only, its files under
// `folder`, the one user without a password, warnings on standard error,
// and the cluster of the shards, each a database of this server.
std::string Configuration(const std::string& folder, std::uint16_t httpPort, std::uint16_t nativePort,
                          const std::string& cluster, const std::vector<std::string>& shards) {
  // The shards share one host and port and differ just in default_database, so a query over the
  // cluster reaches several databases of this same server.
  std::string replicas;
  for (const std::string& shard : shards) {
    replicas += "      <shard><replica><host>127.0.0.1</host><port>" + std::to_string(nativePort) +
                "</port><default_database>" + shard + "</default_database></replica></shard>\n";
  }
  return "<?xml version=\"1.0\"?>\n"
         "<yandex>\n"
         "  <logger><level>warning</level><console>1</console></logger>\n"
         "  <listen_host>127.0.0.1</listen_host>\n"
         "  <http_port>" + std::to_string(httpPort) + "</http_port>\n"
         "  <tcp_port>" + std::to_string(nativePort) + "</tcp_port>\n"
         "  <path>" + folder + "/data/</path>\n"
         "  <tmp_path>" + folder + "/tmp/</tmp_path>\n"
         "  <user_files_path>" + folder + "/user_files/</user_files_path>\n"
         "  <format_schema_path>" + folder + "/format_schemas/</format_schema_path>\n"
         "  <mark_cache_size>67108864</mark_cache_size>\n"
         "  <timezone>UTC</timezone>\n"
         "  <default_profile>default</default_profile>\n"
         "  <default_database>default</default_database>\n"
         "  <profiles><default></default></profiles>\n"
         "  <quotas><default></default></quotas>\n"
         "  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>"
         "<profile>default</profile><quota>default</quota></default></users>\n"
         "  <remote_servers>\n"
         "    <" + cluster + ">\n" + replicas + "    </" + cluster + ">\n"
         "  </remote_servers>\n"
         "</yandex>\n";
}

}  // namespace

// The ports are settled before the configuration is written, since it has to name them.
// FreeLoopbackPort releases its port before returning, so a second call may give the same number
// again; the loop draws until the two differ.
ClickHouseServer::ClickHouseServer(const std::string& folder, const std::string& cluster,
                                   const std::vector<std::string>& shards)
    : folder_(folder), httpPort_(FreeLoopbackPort()), nativePort_(FreeLoopbackPort()) {
  while (nativePort_ == httpPort_) nativePort_ = FreeLoopbackPort();
  // Makes `folder` itself too, as the parent of data, so the configuration can be written there
  // next.
  std::filesystem::create_directories(folder + "/data");
  const std::string configuration = folder + "/config.xml";
  WriteFile(configuration, Configuration(folder, httpPort_, nativePort_, cluster, shards));
  process_ = std::make_unique<BackgroundProcess>(kProgram, std::vector<std::string>{"--config-file=" + configuration});
}

// The process, if still running, is killed by its own destructor.
ClickHouseServer::~ClickHouseServer() = default;

// Each round sends one ping and then waits up to 100 ms for the process to end, so a server that
// dies at startup gives false at once instead of using up `limit`.
bool ClickHouseServer::WaitUntilReady(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // While nothing listens yet the connection is refused, which HttpExchange reports as status 0,
    // and the loop goes on.
    const HttpResponse ping = HttpExchange(httpPort_, "GET /ping HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (ping.status == 200 && ping.body == "Ok.\n") return true;
    if (process_->WaitForExit(std::chrono::milliseconds(100))) return false;
  }
  return false;
}

// HTTP/1.0, whose answer comes whole, not in chunks.
ClickHouseAnswer ClickHouseServer::Query(const std::string& database, const std::string& query,
                                         const std::string& body) const {
  const std::string request = "POST /?database=" + PercentEncoded(database) + "&query=" + PercentEncoded(query) +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  // Allows a minute in place of the default ten seconds, as a query may run long before it
  // answers.
  const HttpResponse response = HttpExchange(httpPort_, request, std::chrono::seconds(60));
  return {response.status, response.body};
}

ProcessResult ClickHouseServer::Client(const std::vector<std::string>& arguments, const std::string& input) const {
  // Shared by all servers of this process, so successive calls write to different files.
  static int inputs = 0;
  const std::string inputPath = folder_ + "/client-input-" + std::to_string(++inputs);
  WriteFile(inputPath, input);
  // Programs are started with /dev/null as standard input, so a shell redirects it from the file.
  // After -c and the script, sh takes inputPath as $0 and the rest as "$@", which keeps arguments
  // with spaces or quotes whole. Because of exec, the exit status is the client's own.
  std::vector<std::string> command = {"-c", "exec \"$@\" < \"$0\"", inputPath, kClient, "--host", "127.0.0.1",
                                      "--port", std::to_string(nativePort_)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/bin/sh", command);
}

// On false the server is still running, and the destructor of process_ kills it.
bool ClickHouseServer::Stop(std::chrono::seconds limit) {
  process_->Signal(SIGTERM);
  return process_->WaitForExit(limit);
}

}  // namespace e2e
