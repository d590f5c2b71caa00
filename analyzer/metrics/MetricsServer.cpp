#include "analyzer/metrics/MetricsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CivetServer.h>
#include <prometheus/exposer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/base/ByteEscaper.h"

namespace qvmetrics {

namespace {

constexpr char kMetricsPath[] = "/metrics";
// civetweb's number of its feature of IPv6 (mg_check_feature).
constexpr unsigned kCivetwebIpv6Feature = 8;

// civetweb's options: its limits on threads, queued connections, request
// size and time, and one request a connection.
std::vector<std::string> ServerOptions(const ListenAddress& where) {
  return {
      "listening_ports", where.ToString(),
      "num_threads", std::to_string(kServingThreads),
      "connection_queue", std::to_string(kQueuedConnections),
      "listen_backlog", std::to_string(kListenBacklog),
      "max_request_size", std::to_string(kMostRequestBytes),
      "request_timeout_ms", std::to_string(kRequestTimeoutMilliseconds),
      "enable_keep_alive", "no",
  };
}

// Before prometheus-cpp's handler: a path other than /metrics is not
// found, a method other than GET is not allowed there.
int AnswerOtherRequests(mg_connection* connection) {
  const mg_request_info* request = mg_get_request_info(connection);
  if (request->local_uri == nullptr || std::strcmp(request->local_uri, kMetricsPath) != 0) {
    mg_send_http_error(connection, 404, "only %s is served\n", kMetricsPath);
    return 404;
  }
  if (request->request_method == nullptr || std::strcmp(request->request_method, "GET") != 0) {
    constexpr char kBody[] = "only GET is allowed\n";
    mg_printf(connection,
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Type: text/plain\r\n"
              "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
              sizeof kBody - 1, kBody);
    return 405;
  }
  return 0;
}

// A socket address for `where`: the any-address reached as the loopback.
sockaddr_storage SocketAddress(const ListenAddress& where, bool anyAsLoopback, socklen_t& length) {
  sockaddr_storage storage{};
  if (where.ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(where.port);
    inet_pton(AF_INET6, where.address.c_str(), &address.sin6_addr);
    if (anyAsLoopback && IN6_IS_ADDR_UNSPECIFIED(&address.sin6_addr)) address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_port = htons(where.port);
    inet_pton(AF_INET, where.address.c_str(), &address.sin_addr);
    if (anyAsLoopback && address.sin_addr.s_addr == htonl(INADDR_ANY)) address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  return storage;
}

// Connects to the endpoint and hangs up: civetweb's listening thread waits
// up to two seconds for a connection before it looks whether to stop.
void Knock(const ListenAddress& where) {
  const int knock = socket(where.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (knock < 0) return;
  socklen_t length = 0;
  const sockaddr_storage address = SocketAddress(where, true, length);
  connect(knock, reinterpret_cast<const sockaddr*>(&address), length);
  close(knock);
}

// Why a socket cannot listen at `where`, as the system says; asked after
// civetweb, which says only that it could not.
std::string WhyNotListening(const ListenAddress& where) {
  const int probe = socket(where.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return std::strerror(errno);
  socklen_t length = 0;
  const sockaddr_storage address = SocketAddress(where, false, length);
  const int reuse = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  const int cause = errno;
  close(probe);
  return bound ? "the HTTP server could not start" : std::strerror(cause);
}

}  // namespace

MetricsServer::MetricsServer(const ListenAddress& where, const std::shared_ptr<prometheus::Collectable>& collectable)
    : where_(where) {
  if (where.ipv6 && mg_check_feature(kCivetwebIpv6Feature) == 0) {
    throw qvanalyze::AnalyzerError("--metrics " + where.ToString() +
                                   ": this build's HTTP server (civetweb) has no IPv6; give an IPv4 address");
  }
  CivetCallbacks callbacks;
  callbacks.begin_request = AnswerOtherRequests;
  try {
    exposer_ = std::make_unique<prometheus::Exposer>(ServerOptions(where), &callbacks);
  } catch (const std::exception&) {
    throw qvanalyze::AnalyzerError("--metrics " + where.ToString() + ": cannot listen: " + WhyNotListening(where));
  }
  exposer_->RegisterCollectable(collectable);
  // Port 0: the one the system gave.
  if (const std::vector<int> ports = exposer_->GetListeningPorts(); !ports.empty()) {
    where_.port = static_cast<std::uint16_t>(ports.front());
  }
}

// The stop is quick: a knock every millisecond while civetweb stops
// wakes its listening thread to see it.
MetricsServer::~MetricsServer() {
  std::atomic<bool> stopped{false};
  std::thread knocking([&] {
    while (!stopped.load()) {
      Knock(where_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  exposer_.reset();
  stopped.store(true);
  knocking.join();
}

std::string MetricsServer::Url() const { return "http://" + where_.ToString() + kMetricsPath; }

}  // namespace qvmetrics
