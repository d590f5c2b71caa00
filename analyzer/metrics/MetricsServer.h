// The HTTP endpoint of the counters: GET /metrics in Prometheus' text
// exposition format, served by prometheus-cpp's exposer (civetweb) on its
// own threads while the run goes on. Every other path is answered 404 and
// every other method 405 (civetweb answers one HTTP does not define 400);
// a request that is malformed, larger than kMostRequestBytes or not
// complete within kRequestTimeoutMilliseconds is answered 400 or 413 (or
// not at all) and closed. At most kServingThreads requests
// are served at once and kQueuedConnections more wait, accepted; the
// others wait in the kernel's backlog of the listening socket, so that no
// number of clients makes the endpoint hold more than those buffers and
// one exposition per serving thread.
#pragma once

#include <memory>
#include <string>

#include "analyzer/metrics/MetricsSettings.h"

namespace prometheus {
class Collectable;
class Exposer;
}  // namespace prometheus

namespace qvmetrics {

inline constexpr int kServingThreads = 4;
inline constexpr int kQueuedConnections = 16;
inline constexpr int kListenBacklog = 64;
inline constexpr int kMostRequestBytes = 8192;
inline constexpr int kRequestTimeoutMilliseconds = 5000;

class MetricsServer {
 public:
  // Listens, and serves what `collectable` collects at each request;
  // throws AnalyzerError (status 2) when it cannot listen there.
  MetricsServer(const ListenAddress& where, const std::shared_ptr<prometheus::Collectable>& collectable);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // "http://127.0.0.1:9464/metrics", with the port the system gave for 0.
  std::string Url() const;

 private:
  ListenAddress where_;
  std::unique_ptr<prometheus::Exposer> exposer_;
};

}  // namespace qvmetrics
