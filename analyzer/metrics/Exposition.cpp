/*
 * Turns the run's frame, session and peer counters into Prometheus metric families, and writes
 * such families out as a text report or as JSON. The constructor asks the host for the texts of
 * message types and reply codes; Collect then walks a table of families, and each row's function
 * reads the counters through one bundle of references and appends its series. The report and the
 * JSON work only from the families handed to them, so they show the numbers Collect found and read
 * no counter again. A family's type decides which member of a series holds its number, so a row's
 * type and its function have to agree.
 */
#include "analyzer/metrics/Exposition.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "analyzer/base/ByteEscaper.h"

namespace qvmetrics {

namespace {

using Labels = std::vector<prometheus::ClientMetric::Label>;
using Series = std::vector<prometheus::ClientMetric>;

// The label value of the series that every peer without one of its own
// counts under.
constexpr char kOtherPeer[] = "other";

// Fills the counter member only; gauges and histograms are built elsewhere. The value becomes a
// double, as the client library wants it, which is exact up to 2^53.
void AddSeries(Series& series, Labels labels, std::uint64_t value) {
  prometheus::ClientMetric metric;
  metric.label = std::move(labels);
  metric.counter.value = static_cast<double>(value);
  series.push_back(std::move(metric));
}

// One bundle for all row functions, so that they share a signature and can stand in one table. It
// holds references only and must not outlive what it points to; Collect makes one for the length
// of a call.
struct Sources {
  const RunCounters& counters;
  const SessionCounters& sessions;
  const ValueLabels& labels;
};

// A single series with no labels: this shape is what IsTotal looks for, so the report lists the
// family among its totals.
void FramesRead(const Sources& sources, Series& series) { AddSeries(series, {}, sources.counters.FramesRead()); }

// Only types that were seen get a series, as a row for each possible byte value of each protocol
// would swamp the output. Before the first decoded frame the family is therefore empty.
void Frames(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    const ByteValueCounts& counts = sources.counters.Frames(protocol);
    for (std::size_t type = 0; type < kByteValues; ++type) {
      // Read once into a local, so that the number tested against zero is also the number served,
      // even if the counter moves in between.
      if (const std::uint64_t count = counts[type].Value(); count != 0) {
        AddSeries(series, {{"protocol", kProtocols[protocol].label}, {"type", sources.labels.types[protocol][type]}},
                  count);
      }
    }
  }
}

void FramesWithoutType(const Sources& sources, Series& series) {
  AddSeries(series, {}, sources.counters.FramesWithoutType());
}

// Unlike the message types, each reason gets its series even at 0: the set is small and fixed, and
// a reader can tell "none skipped" from "not measured".
void Skipped(const Sources& sources, Series& series) {
  for (std::size_t reason = 0; reason < qvanalyze::kSkipReasons; ++reason) {
    const auto skip = static_cast<qvanalyze::SkipReason>(reason);
    AddSeries(series, {{"reason", qvanalyze::SkipReasonName(skip)}}, sources.counters.Skipped(skip));
  }
}

void Drops(const Sources& sources, Series& series) {
  AddSeries(series, {{"where", "kernel"}}, sources.counters.Dropped(DropPlace::Kernel));
  AddSeries(series, {{"where", "interface"}}, sources.counters.Dropped(DropPlace::Interface));
}

// Sparse like Frames: a code no Reply carried has no series. The code stands both as its number
// and as the host's text, so a query can rely on the number whatever the text says.
void Denials(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    const ByteValueCounts& counts = sources.counters.Denials(protocol);
    for (std::size_t code = 0; code < kByteValues; ++code) {
      if (const std::uint64_t count = counts[code].Value(); count != 0) {
        AddSeries(series,
                  {{"protocol", kProtocols[protocol].label},
                   {"code", std::to_string(code)},
                   {"description", sources.labels.codes[protocol][code]}},
                  count);
      }
    }
  }
}

// A peer's labels: its protocol, then its sender where the protocol names
// one, then its receiver; "other" for both of the series of the rest.
Labels PeerLabels(std::size_t protocol, const PeerKey* key) {
  // The label names come from the protocol's row, so all series of one protocol carry the same
  // names in the same order, whether `key` is a peer or null. LabelNames counts on this to print
  // one list per protocol.
  const ProtocolRow& row = kProtocols[protocol];
  Labels labels = {{"protocol", row.label}};
  if (row.senderLabel != nullptr) {
    // Empty in two cases: no key at all, or a key without a sender. The second still shows its own
    // receiver, with "other" standing for the sender alone.
    const auto sender = key != nullptr ? key->Sender() : std::nullopt;
    labels.push_back({row.senderLabel, sender ? sender->ToString() : kOtherPeer});
  }
  labels.push_back({row.receiverLabel, key != nullptr ? key->Receiver().ToString() : kOtherPeer});
  return labels;
}

// The series of each peer and of the rest, once the peers are chosen.
template <typename AddCounts>
void PeerSeries(const PeerTable& peers, AddCounts addCounts) {
  // Until the choice is made the families built here stay without series, and the report prints
  // "none" for them.
  if (!peers.Settled()) return;
  for (const NamedPeer& peer : peers.Named()) addCounts(PeerLabels(peer.key.Protocol(), &peer.key), peer.counts);
  // The rest gets a series for each protocol even when its counts are 0, so the named peers and
  // the rest together cover all protocols.
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    addCounts(PeerLabels(protocol, nullptr), peers.Other(protocol));
  }
}

void PeerRequests(const Sources& sources, Series& series) {
  // A peer's counts are one array, and the enumerator's number is the slot. The unanswered count,
  // the time sum and the response buckets sit in other slots of the same array.
  PeerSeries(sources.counters.Peers(), [&](Labels labels, const PeerCounts& counts) {
    AddSeries(series, std::move(labels), counts[static_cast<std::size_t>(PeerFrame::Request)].Value());
  });
}

void PeerReplies(const Sources& sources, Series& series) {
  PeerSeries(sources.counters.Peers(), [&](Labels labels, const PeerCounts& counts) {
    for (const auto& [frame, result] : {std::pair{PeerFrame::Accepted, "accepted"}, std::pair{PeerFrame::Denied, "denied"}}) {
      // Copied, not moved: the same peer labels are needed again for the second result.
      Labels withResult = labels;
      withResult.push_back({"result", result});
      AddSeries(series, std::move(withResult), counts[static_cast<std::size_t>(frame)].Value());
    }
  });
}

// Does not go through PeerSeries, so this total is served before the peers are settled too.
void PeersFolded(const Sources& sources, Series& series) { AddSeries(series, {}, sources.counters.Peers().Folded()); }

// In this and the following label lists the position is the number the counters are indexed by, so
// a new enumerator needs its text at the same place. A list that is too long does not compile, but
// one that is too short leaves a null pointer at its end, which must not reach a label's string.
constexpr const char* kRequestKindLabels[qvsessions::kRequestKinds] = {"initial", "re-registration",
                                                                       "de-registration", "handoff"};
constexpr const char* kOutcomeLabels[qvsessions::kOutcomes] = {"accepted", "denied", "unanswered"};
// Indexed like kOutcomeLabels; only the first text differs, since an Update is answered by an
// Acknowledge.
constexpr const char* kUpdateOutcomeLabels[qvsessions::kOutcomes] = {"acknowledged", "denied", "unanswered"};
constexpr const char* kStateLabels[qvsessions::kStateCount] = {
    "setting_up", "active", "denied", "redirected", "unanswered", "released_by_pcf", "released_by_pdsn", "expired"};
constexpr const char* kTimedMessageLabels[kTimedMessages] = {"registration_reply", "registration_acknowledge"};
constexpr const char* kAirlinkLabels[qvsessions::kAirlinkRecordKinds] = {"connection_setup", "active_start",
                                                                         "active_stop", "short_data_burst"};

// Serves the full grid, zeros included: the four kinds and three outcomes named above make 12
// series per protocol. The loop ends at kSessionProtocols yet looks names up in kProtocols, so the
// protocols with sessions must be the first rows of that table.
void SessionRequests(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kSessionProtocols; ++protocol) {
    for (std::size_t kind = 0; kind < qvsessions::kRequestKinds; ++kind) {
      const auto& counts = sources.sessions.Requests(protocol, static_cast<qvsessions::RequestKind>(kind));
      for (std::size_t outcome = 0; outcome < qvsessions::kOutcomes; ++outcome) {
        AddSeries(series,
                  {{"protocol", kProtocols[protocol].label}, {"kind", kRequestKindLabels[kind]},
                   {"outcome", kOutcomeLabels[outcome]}},
                  counts[outcome].Value());
      }
    }
  }
}

void Updates(const Sources& sources, Series& series) {
  for (std::size_t outcome = 0; outcome < qvsessions::kOutcomes; ++outcome) {
    AddSeries(series, {{"outcome", kUpdateOutcomeLabels[outcome]}}, sources.sessions.Updates()[outcome].Value());
  }
}

// The getter is a template argument, not a parameter, so each instance is a plain function with
// the signature FamilyRow::series asks for. The getter must be const and noexcept, as both are
// part of the pointer's type.
template <std::uint64_t (SessionCounters::*count)(std::size_t) const noexcept>
void ByProtocol(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kSessionProtocols; ++protocol) {
    AddSeries(series, {{"protocol", kProtocols[protocol].label}}, (sources.sessions.*count)(protocol));
  }
}

void UpdateRetransmissions(const Sources& sources, Series& series) {
  AddSeries(series, {}, sources.sessions.UpdateRetransmissions());
}

// Built by hand because AddSeries writes the counter member, while a gauge is read from its own.
// Its row in the table has to say Gauge for CountOf to find the value.
void SessionsOpen(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kSessionProtocols; ++protocol) {
    prometheus::ClientMetric metric;
    metric.label = {{"protocol", kProtocols[protocol].label}};
    metric.gauge.value = static_cast<double>(sources.sessions.Open(protocol));
    series.push_back(std::move(metric));
  }
}

void SessionsEnded(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kSessionProtocols; ++protocol) {
    const auto& counts = sources.sessions.Ended(protocol);
    for (std::size_t state = 0; state < qvsessions::kStateCount; ++state) {
      AddSeries(series, {{"protocol", kProtocols[protocol].label}, {"state", kStateLabels[state]}},
                counts[state].Value());
    }
  }
}

// A histogram's series from its buckets (each its own count, not
// cumulative) and its samples' sum in microseconds; `count`, where it is
// kept apart and read while the buckets move, never below them.
prometheus::ClientMetric Histogram(Labels labels, std::span<const SharedCount, kResponseBuckets> buckets,
                                   std::uint64_t sumMicros, std::uint64_t count) {
  prometheus::ClientMetric metric;
  metric.label = std::move(labels);
  metric.histogram.sample_sum = static_cast<double>(sumMicros) / 1e6;
  // Prometheus buckets count all samples up to their bound, so the separate counts are summed on
  // the way: 3, 2 and 0 become 3, 5 and 5.
  std::uint64_t cumulative = 0;
  for (std::size_t bucket = 0; bucket < kResponseBoundsMicros.size(); ++bucket) {
    cumulative += buckets[bucket].Value();
    metric.histogram.bucket.push_back({cumulative, static_cast<double>(kResponseBoundsMicros[bucket]) / 1e6});
  }
  // The last bucket holds what lies above the highest bound and so has no entry in
  // kResponseBoundsMicros. There must be exactly one bucket more than there are bounds, or this
  // one would be added twice or others left out.
  cumulative += buckets.back().Value();
  // With 7 samples in the buckets, a `count` of 6 gives 7 and a `count` of 8 gives 8. The +Inf
  // bucket below takes the same number, since the format requires it to equal the sample count.
  metric.histogram.sample_count = std::max(cumulative, count);
  metric.histogram.bucket.push_back({metric.histogram.sample_count, std::numeric_limits<double>::infinity()});
  return metric;
}

void ResponseTimes(const Sources& sources, Series& series) {
  for (std::size_t message = 0; message < kTimedMessages; ++message) {
    const ResponseHistogram& histogram = sources.sessions.ResponseTimes(message);
    // The sum and the count are read here, before Histogram reads the buckets through the span. A
    // sample recorded in between can show in the buckets and not in the count, which is why
    // Histogram takes the larger of the two.
    series.push_back(Histogram({{"message", kTimedMessageLabels[message]}}, histogram.buckets,
                               histogram.sumMicros.Value(), histogram.count.Value()));
  }
}

void PeerUnanswered(const Sources& sources, Series& series) {
  PeerSeries(sources.counters.Peers(), [&](Labels labels, const PeerCounts& counts) {
    AddSeries(series, std::move(labels), counts[kPeerUnanswered].Value());
  });
}

void PeerResponseTimes(const Sources& sources, Series& series) {
  PeerSeries(sources.counters.Peers(), [&](Labels labels, const PeerCounts& counts) {
    // A view into the peer's own array, without a copy: its buckets are kResponseBuckets slots in
    // a row from kPeerFirstBucket, in the order of the bounds.
    const std::span<const SharedCount, kResponseBuckets> buckets(counts.data() + kPeerFirstBucket, kResponseBuckets);
    // Peers keep no sample count apart from their buckets; with 0 passed, the larger value is
    // always the buckets' total.
    series.push_back(Histogram(std::move(labels), buckets, counts[kPeerTimeSum].Value(), 0));
  });
}

// The counterpart of ByProtocol for the run's counters. It covers all kProtocolCount protocols,
// not just those with sessions.
template <std::uint64_t (RunCounters::*count)(std::size_t) const noexcept>
void FramesByProtocol(const Sources& sources, Series& series) {
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    AddSeries(series, {{"protocol", kProtocols[protocol].label}}, (sources.counters.*count)(protocol));
  }
}

void AirlinkRecords(const Sources& sources, Series& series) {
  for (std::size_t type = 0; type < qvsessions::kAirlinkRecordKinds; ++type) {
    AddSeries(series, {{"type", kAirlinkLabels[type]}}, sources.sessions.AirlinkRecords(type));
  }
}

// A series for each service option with counts of its own, then "other"
// and "none", as `count` takes them from their counts.
template <typename Count>
void ServiceOptionSeries(const Sources& sources, Series& series, Count count) {
  // `count` picks one number out of an option's counts, so the sessions and the airlink records of
  // an option are listed under the same labels in the same order. "other" and "none" are served
  // even at 0.
  const ServiceOptionCounts& options = sources.sessions.ServiceOptions();
  for (std::size_t named = 0; named < options.Named(); ++named) {
    AddSeries(series, {{"service_option", std::to_string(options.Option(named))}}, count(options.Of(named)));
  }
  AddSeries(series, {{"service_option", "other"}}, count(options.Other()));
  AddSeries(series, {{"service_option", "none"}}, count(options.None()));
}

void ServiceOptionSessions(const Sources& sources, Series& series) {
  ServiceOptionSeries(sources, series, [](const ServiceOptionCounts::Counts& counts) { return counts.sessions.Value(); });
}

void ServiceOptionAirlinkRecords(const Sources& sources, Series& series) {
  ServiceOptionSeries(sources, series,
                      [](const ServiceOptionCounts::Counts& counts) { return counts.airlinkRecords.Value(); });
}

// The families in the order they are served, one row each.
struct FamilyRow {
  const char* name;
  const char* help;
  // Appends to the vector it is given, which Collect hands over empty. Leaving it empty is allowed
  // and means that there is nothing to show yet.
  void (*series)(const Sources&, Series&);
  // Must name the member that `series` fills. A histogram row left at the default would be read
  // through its unset counter and show 0.
  prometheus::MetricType type = prometheus::MetricType::Counter;
};

// Collect, the report and the JSON all follow this table, so a new family needs only a row here
// and a function for it. Names have to be unique, as they become the keys of the JSON object.
constexpr FamilyRow kFamilies[] = {
    {"qvo_frames_read_total", "Frames read from the capture files or the interface, before any filter.", FramesRead},
    {"qvo_frames_total",
     "Frames decoded, by protocol and message type (the host's label, or the number of a type it does not "
     "know), whatever the display filter shows.",
     Frames},
    {"qvo_frames_without_type_total", "Frames decoded without a message type (an empty payload).", FramesWithoutType},
    {"qvo_frames_skipped_total",
     "Frames not decoded, by reason; not_displayed counts decoded frames the display filter hid from the output.",
     Skipped},
    {"qvo_capture_drops_total",
     "Frames a live capture lost before they were read: in the kernel (no room in its buffer) or at the "
     "interface, as libpcap counts them; 0 for files.",
     Drops},
    {"qvo_registration_denials_total",
     "Registration Replies that deny, by protocol and reply code, with the host's description of the code.",
     Denials},
    {"qvo_peer_requests_total",
     "Registration Requests by peer: the A11 PCF and PDSN, or the Mobile IP agent they are sent to. The busiest "
     "peers (--metrics-peers) have series of their own; the rest count under \"other\".",
     PeerRequests},
    {"qvo_peer_replies_total",
     "Registration Replies by peer, as for qvo_peer_requests_total, and by result: accepted or denied.",
     PeerReplies},
    {"qvo_peer_unanswered_total",
     "Registration Requests left unanswered (no Reply within --reply-timeout) by peer: the A11 PCF and PDSN, or "
     "the Mobile IP home agent; counted when their session ends.",
     PeerUnanswered},
    {"qvo_peer_response_time_seconds",
     "Time from a Registration Request to its Reply within --reply-timeout, by peer as for "
     "qvo_peer_unanswered_total.",
     PeerResponseTimes, prometheus::MetricType::Histogram},
    {"qvo_metrics_peers_folded_total",
     "Requests and Replies counted under the peer \"other\", their peer having no series of its own: more peers "
     "than --metrics-peers.",
     PeersFolded},
    {"qvo_registration_requests_total",
     "Registration Requests of the sessions, by protocol, kind (initial, re-registration, de-registration, "
     "handoff) and outcome: accepted or denied by a Reply within --reply-timeout, or unanswered; copies not "
     "counted. An unanswered Request is counted when its session ends.",
     SessionRequests},
    {"qvo_registration_updates_total",
     "A11 Registration Updates by outcome: acknowledged, denied by their Acknowledge, or unanswered.", Updates},
    {"qvo_registration_update_retransmissions_total",
     "A11 Registration Updates sent again: their copies, counted as each Update is acknowledged or left "
     "unanswered.",
     UpdateRetransmissions},
    {"qvo_retransmissions_total", "Registration Requests and Updates sent again, counted as their session ends.",
     ByProtocol<&SessionCounters::Retransmissions>},
    {"qvo_sessions_opened_total", "Sessions opened: A11 sessions and Mobile IP bindings.",
     ByProtocol<&SessionCounters::Opened>},
    {"qvo_sessions_open", "Sessions open: opened and not ended, or still open when the run ended.", SessionsOpen,
     prometheus::MetricType::Gauge},
    {"qvo_sessions_ended_total",
     "Sessions ended, by protocol and state at their end; those still open when the run ends count under "
     "their state then.",
     SessionsEnded},
    {"qvo_response_time_seconds",
     "Time from a Request to its Reply, or from an Update to its Acknowledge, of the answers within "
     "--reply-timeout.",
     ResponseTimes, prometheus::MetricType::Histogram},
    {"qvo_duplicate_frames_total",
     "Frames captured twice: the same Request, Reply, Update or Acknowledge again within moments, as a mirror "
     "port shows it.",
     FramesByProtocol<&RunCounters::Duplicates>},
    {"qvo_unmatched_replies_total",
     "Replies and Acknowledges answering no Request or Update captured: in a session that holds none they "
     "answer, or in no session at all.",
     FramesByProtocol<&RunCounters::UnmatchedAnswers>},
    {"qvo_late_replies_total", "Replies and Acknowledges after --reply-timeout, counted as their session ends.",
     ByProtocol<&SessionCounters::LateReplies>},
    {"qvo_airlink_records_total", "A11 airlink records carried by Registration Requests, by type.",
     AirlinkRecords},
    {"qvo_service_option_sessions_total",
     "A11 sessions ended, by the service option their airlink records last told (the first 32 options met; "
     "later ones as \"other\"; \"none\" where no record told one).",
     ServiceOptionSessions},
    {"qvo_service_option_airlink_records_total",
     "The airlink records of those sessions, by service option as for qvo_service_option_sessions_total.",
     ServiceOptionAirlinkRecords},
};

// The host formats doubles, and a byte value converts to one exactly. The text is copied with its
// length into a std::string, because the CString ends with this function.
std::string FormattedValue(FormatGroup group, std::size_t value) {
  CString text;
  const auto number = static_cast<double>(value);
  GetFormatGroupManager()->fgFormatValue(text, group, number, 0, kUnitNone);
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// The values' texts as the host formats them: the label where its group
// has one, else the number.
ValueLabels LabelsOfValues() {
  // Fills both tables for all byte values in advance, so a collection only looks texts up by
  // protocol and value and does not call the host for each series.
  ValueLabels labels;
  const std::array<ProtocolAttributes, kProtocolCount> attributes = FindProtocolAttributes();
  for (std::size_t protocol = 0; protocol < kProtocolCount; ++protocol) {
    // A protocol whose attribute was not found gets the group without labels, so its values appear
    // as numbers instead of the lookup failing. The reply code below is treated the same way.
    const FormatGroup typeGroup =
        attributes[protocol].messageType != nullptr ? attributes[protocol].messageType->labels : qvo_shared::kNoFormatGroup;
    const FormatGroup codeGroup =
        attributes[protocol].replyCode != nullptr ? attributes[protocol].replyCode->labels : qvo_shared::kNoFormatGroup;
    for (std::size_t value = 0; value < kByteValues; ++value) {
      labels.types[protocol][value] = FormattedValue(typeGroup, value);
      labels.codes[protocol][value] = FormattedValue(codeGroup, value);
    }
  }
  return labels;
}

// The names of a family's labels, each list of them once: "protocol, pcf,
// pdsn | protocol, agent".
std::string LabelNames(const prometheus::MetricFamily& family) {
  // Lists are kept in the order they first appear, which is the order of the rows below the
  // heading. Comparing whole lists is enough, as series of the same kind name their labels in the
  // same order.
  std::vector<std::string> lists;
  for (const prometheus::ClientMetric& metric : family.metric) {
    std::string list;
    for (const prometheus::ClientMetric::Label& label : metric.label) list += (list.empty() ? "" : ", ") + label.name;
    if (!list.empty() && std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
  }
  std::string names;
  for (const std::string& list : lists) names += (names.empty() ? "" : " | ") + list;
  return names;
}

// A family of one series without labels.
bool IsTotal(const prometheus::MetricFamily& family) noexcept {
  // The size test comes first because front() on an empty vector is undefined. A family without
  // series is thus no total and goes to the labelled part of the report.
  return family.metric.size() == 1 && family.metric.front().label.empty();
}

// A counter's count, a gauge's value, a histogram's number of samples.
std::uint64_t CountOf(const prometheus::MetricFamily& family, const prometheus::ClientMetric& metric) noexcept {
  // The doubles were made from whole counts, so converting back loses nothing below 2^53.
  switch (family.type) {
    case prometheus::MetricType::Gauge: return static_cast<std::uint64_t>(metric.gauge.value);
    case prometheus::MetricType::Histogram: return metric.histogram.sample_count;
    default: return static_cast<std::uint64_t>(metric.counter.value);
  }
}

const char* TypeName(prometheus::MetricType type) noexcept {
  switch (type) {
    case prometheus::MetricType::Gauge: return "gauge";
    case prometheus::MetricType::Histogram: return "histogram";
    default: return "counter";
  }
}

// A bucket's upper bound as the exposition writes it: "0.0025", "+Inf".
std::string BoundText(double bound) {
  // Infinity is handled first, as std::to_string would give "inf", which the format does not use.
  if (bound == std::numeric_limits<double>::infinity()) return "+Inf";
  // std::to_string writes six decimals, just enough for bounds kept in whole microseconds. 0.0025
  // goes from "0.002500" to "0.0025"; 10 goes from "10.000000" to "10." and then loses its point.
  // The point stops the loop before it can eat the zero of the 10 itself.
  std::string text = std::to_string(bound);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Where a histogram's quantiles lie, each as the bound of the first bucket
// that holds it: "  (50% within 0.01 s, 90% within 0.025 s, 99% over 10 s)".
std::string QuantileBounds(const prometheus::ClientMetric& metric) {
  const std::uint64_t count = metric.histogram.sample_count;
  // Without samples each target would be 0 and the first bucket would seem to hold all the
  // quantiles.
  if (count == 0) return "";
  std::string text;
  for (const auto& [label, fraction] : {std::pair{"50%", 0.5}, std::pair{"90%", 0.9}, std::pair{"99%", 0.99}}) {
    // Relies on the order Histogram builds: bounds ascending, +Inf last. With 8 samples, 5 of them
    // within 0.01 s and all within 0.025 s, the targets are 4, 7.2 and 7.92, so 50% lies within
    // 0.01 s and the other two within 0.025 s. The last bucket holds the full count, so a match is
    // always found.
    for (const prometheus::ClientMetric::Bucket& bucket : metric.histogram.bucket) {
      if (static_cast<double>(bucket.cumulative_count) < fraction * static_cast<double>(count)) continue;
      text += std::string(text.empty() ? "  (" : ", ") + label;
      // The +Inf bucket has no bound worth printing; all that is known is that the sample took
      // longer than the highest finite bound.
      text += bucket.upper_bound == std::numeric_limits<double>::infinity()
                  ? " over " + BoundText(static_cast<double>(kResponseBoundsMicros.back()) / 1e6) + " s"
                  : " within " + BoundText(bucket.upper_bound) + " s";
      break;
    }
  }
  return text + ")";
}

}  // namespace

// The host's format groups are consulted here, so its format group manager must be ready by now.
// Collect uses the texts stored here.
Exposition::Exposition(const RunCounters& counters, const SessionCounters& sessions)
    : counters_(counters), sessions_(sessions), labels_(LabelsOfValues()) {}

// Builds everything anew on each call and keeps nothing between calls. The counters are read one
// after another with no common snapshot, so while counting goes on, two families may differ by the
// frames that arrived in between.
std::vector<prometheus::MetricFamily> Exposition::Collect() const {
  const Sources sources{counters_, sessions_, labels_};
  std::vector<prometheus::MetricFamily> families;
  families.reserve(std::size(kFamilies));
  for (const FamilyRow& row : kFamilies) {
    // The reference is used only within this round, before the next emplace_back could move the
    // families.
    prometheus::MetricFamily& family = families.emplace_back();
    family.name = row.name;
    family.help = row.help;
    family.type = row.type;
    row.series(sources, family.metric);
  }
  return families;
}

// Goes through the families twice, split by IsTotal, so that each one appears in exactly one of
// the two parts. The order within a part is that of `families`.
std::string CountersReport(const std::vector<prometheus::MetricFamily>& families) {
  std::string out;
  // The totals first, a row each under their names; then each family of
  // labelled series under its name and the names of its labels.
  qvanalyze::AppendReportHeading(out, "Monitoring counters, as --metrics serves them");
  for (const prometheus::MetricFamily& family : families) {
    if (IsTotal(family)) qvanalyze::AppendReportRow(out, family.name, CountOf(family, family.metric.front()));
  }
  for (const prometheus::MetricFamily& family : families) {
    if (IsTotal(family)) continue;
    const std::string names = LabelNames(family);
    qvanalyze::AppendReportHeading(out, (names.empty() ? family.name : family.name + " (" + names + ")").c_str());
    for (const prometheus::ClientMetric& metric : family.metric) {
      // The values stand in the order of the label names in the heading, which is what lets a
      // reader match them up.
      std::string values;
      for (const prometheus::ClientMetric::Label& label : metric.label) values += (values.empty() ? "" : "  ") + label.value;
      // A histogram on one row: its count and its quantiles' buckets.
      if (family.type == prometheus::MetricType::Histogram) values += QuantileBounds(metric);
      qvanalyze::AppendReportRow(out, values, CountOf(family, metric));
    }
    // Keeps an empty family visible, such as the denials when no Reply denied, instead of leaving
    // a heading with nothing under it.
    if (family.metric.empty()) out += "              none\n";
  }
  return out;
}

// Appends one object keyed by family name to whatever `out` already holds. An empty list gives
// "{}".
void AppendCountersJson(std::string& out, const std::vector<prometheus::MetricFamily>& families) {
  out += '{';
  for (const prometheus::MetricFamily& family : families) {
    // Comparing addresses tells the first element without an index; it works because the loop
    // variable is a reference into the vector. front() is reached only inside the loop, so never
    // on an empty vector. The loops below place their commas the same way.
    if (&family != &families.front()) out += ',';
    qvanalyze::AppendJsonString(out, family.name);
    out += ":{\"type\":\"" + std::string(TypeName(family.type)) + "\",\"help\":";
    qvanalyze::AppendJsonString(out, family.help);
    out += ",\"series\":[";
    for (const prometheus::ClientMetric& metric : family.metric) {
      if (&metric != &family.metric.front()) out += ',';
      out += "{\"labels\":{";
      for (const prometheus::ClientMetric::Label& label : metric.label) {
        if (&label != &metric.label.front()) out += ',';
        qvanalyze::AppendJsonString(out, label.name);
        out += ':';
        qvanalyze::AppendJsonString(out, label.value);
      }
      // For a histogram this is the number of samples, as in the report; the sum and the buckets
      // follow as extra members.
      out += "},\"value\":" + std::to_string(CountOf(family, metric));
      if (family.type == prometheus::MetricType::Histogram) {
        out += ",\"sum\":" + std::to_string(metric.histogram.sample_sum) + ",\"buckets\":[";
        for (const prometheus::ClientMetric::Bucket& bucket : metric.histogram.bucket) {
          if (&bucket != &metric.histogram.bucket.front()) out += ',';
          // The bound is written as a string because "+Inf" is no JSON number. The counts stay
          // cumulative, so a bucket's own count is its difference from the one before.
          out += "{\"le\":\"" + BoundText(bucket.upper_bound) + "\",\"count\":" +
                 std::to_string(bucket.cumulative_count) + '}';
        }
        out += ']';
      }
      out += '}';
    }
    out += "]}";
  }
  out += '}';
}

}  // namespace qvmetrics
