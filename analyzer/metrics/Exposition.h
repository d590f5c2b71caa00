// The counters as Prometheus metric families, named by Prometheus'
// conventions under the prefix qvo_ (a counter's name ends in _total, each
// family has its help): what GET /metrics serves, what --summary-json
// holds and what --stats shows are all made from the same families, so
// that they agree. No label holds a subscriber's identity: the peers are
// the network's nodes (an A11 PCF and PDSN, a Mobile IP agent), the rest
// are protocols, message types, codes and reasons.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include "analyzer/metrics/RunCounters.h"
#include "analyzer/metrics/SessionCounters.h"

namespace qvmetrics {

// The host's labels of the values the counters are labelled with, made
// once: the message types and the reply codes of each protocol.
struct ValueLabels {
  std::array<std::array<std::string, kByteValues>, kProtocolCount> types;
  std::array<std::array<std::string, kByteValues>, kProtocolCount> codes;
};

class Exposition final : public prometheus::Collectable {
 public:
  Exposition(const RunCounters& counters, const SessionCounters& sessions);

  // The families as the counters stand; safe on any thread at any time.
  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  const RunCounters& counters_;
  const SessionCounters& sessions_;
  const ValueLabels labels_;
};

// --stats' section of the counters: each family under its name, a row a
// series with its count and label values (the host's label of each reply
// code among them).
std::string CountersReport(const std::vector<prometheus::MetricFamily>& families);

// The families as one JSON object: each by name, its type, its help and
// its series, each series its labels and its value.
void AppendCountersJson(std::string& out, const std::vector<prometheus::MetricFamily>& families);

}  // namespace qvmetrics
