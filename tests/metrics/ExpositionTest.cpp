// The exposition as Prometheus reads it, and the same families as --stats
// shows them: whole texts, since their names, labels and help are what
// dashboards and scripts depend on. Of the peers, one series is allowed:
// the run is shorter than the warm-up, so the busiest of its peers is
// chosen at its end (of two as busy, the one seen first).
#include <gtest/gtest.h>

#include <prometheus/text_serializer.h>

#include <string>

#include "analyzer/metrics/Exposition.h"
#include "tests/metrics/MetricsFrames.h"

namespace qvmetrics {
namespace {

// A few frames of each kind, the reading's counts and a live capture's
// drops across the wrap of libpcap's 32 bits.
struct CountedRun {
  CountedRun() : counters(1), exposition(counters) {
    counters.Count(Request("a11", "10.1.0.1", "10.2.0.1"));
    counters.Count(Reply("a11", "10.2.0.1", "10.1.0.1", 136));
    counters.Count(Request("a11", "10.1.0.1", "10.2.0.2"));
    counters.Count(Facts("a11", 22, "10.2.0.1", "10.1.0.1"));
    counters.Count(Request("mip", "100.64.0.7", "10.3.0.1"));
    counters.Count(Reply("mip", "10.3.0.1", "100.64.0.7", 1));
    counters.Count(FrameFacts{});
    qvanalyze::Statistics statistics(false);
    for (int frame = 0; frame < 9; ++frame) statistics.CountFrameRead();
    statistics.CountSkipped(qvanalyze::SkipReason::UnboundPort);
    counters.TakeReading(statistics);
    counters.TakeDrops({4294967290u, 0});
    counters.TakeDrops({5, 2});
    counters.Settle();
  }
  RunCounters counters;
  Exposition exposition;
};

TEST(ExpositionTest, TheTextPrometheusScrapes) {
  const CountedRun run;
  const std::string text = prometheus::TextSerializer().Serialize(run.exposition.Collect());
  EXPECT_EQ(text, R"(# HELP qvo_frames_read_total Frames read from the capture files or the interface, before any filter.
# TYPE qvo_frames_read_total counter
qvo_frames_read_total 9
# HELP qvo_frames_total Frames decoded, by protocol and message type (the host's label, or the number of a type it does not know), whatever the display filter shows.
# TYPE qvo_frames_total counter
qvo_frames_total{protocol="a11",type="Registration Request"} 2
qvo_frames_total{protocol="a11",type="Registration Reply"} 1
qvo_frames_total{protocol="a11",type="22"} 1
qvo_frames_total{protocol="mip",type="Registration Request"} 1
qvo_frames_total{protocol="mip",type="Registration Reply"} 1
# HELP qvo_frames_without_type_total Frames decoded without a message type (an empty payload).
# TYPE qvo_frames_without_type_total counter
qvo_frames_without_type_total 1
# HELP qvo_frames_skipped_total Frames not decoded, by reason; not_displayed counts decoded frames the display filter hid from the output.
# TYPE qvo_frames_skipped_total counter
qvo_frames_skipped_total{reason="filtered_out"} 0
qvo_frames_skipped_total{reason="not_udp"} 0
qvo_frames_skipped_total{reason="unbound_port"} 1
qvo_frames_skipped_total{reason="later_fragment"} 0
qvo_frames_skipped_total{reason="truncated_headers"} 0
qvo_frames_skipped_total{reason="malformed_headers"} 0
qvo_frames_skipped_total{reason="not_displayed"} 0
qvo_frames_skipped_total{reason="too_deep"} 0
# HELP qvo_capture_drops_total Frames a live capture lost before they were read: in the kernel (no room in its buffer) or at the interface, as libpcap counts them; 0 for files.
# TYPE qvo_capture_drops_total counter
qvo_capture_drops_total{where="kernel"} 4294967301
qvo_capture_drops_total{where="interface"} 2
# HELP qvo_registration_denials_total Registration Replies that deny, by protocol and reply code, with the host's description of the code.
# TYPE qvo_registration_denials_total counter
qvo_registration_denials_total{protocol="a11",code="136",description="Registration Denied - unknown PDSN address"} 1
# HELP qvo_peer_requests_total Registration Requests by peer: the A11 PCF and PDSN, or the Mobile IP agent they are sent to. The busiest peers (--metrics-peers) have series of their own; the rest count under "other".
# TYPE qvo_peer_requests_total counter
qvo_peer_requests_total{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1"} 1
qvo_peer_requests_total{protocol="a11",pcf="other",pdsn="other"} 1
qvo_peer_requests_total{protocol="mip",agent="other"} 1
# HELP qvo_peer_replies_total Registration Replies by peer, as for qvo_peer_requests_total, and by result: accepted or denied.
# TYPE qvo_peer_replies_total counter
qvo_peer_replies_total{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",result="accepted"} 0
qvo_peer_replies_total{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",result="denied"} 1
qvo_peer_replies_total{protocol="a11",pcf="other",pdsn="other",result="accepted"} 0
qvo_peer_replies_total{protocol="a11",pcf="other",pdsn="other",result="denied"} 0
qvo_peer_replies_total{protocol="mip",agent="other",result="accepted"} 1
qvo_peer_replies_total{protocol="mip",agent="other",result="denied"} 0
# HELP qvo_metrics_peers_folded_total Requests and Replies counted under the peer "other", their peer having no series of its own: more peers than --metrics-peers.
# TYPE qvo_metrics_peers_folded_total counter
qvo_metrics_peers_folded_total 3
)");
}

TEST(ExpositionTest, TheSectionOfStats) {
  const CountedRun run;
  EXPECT_EQ(CountersReport(run.exposition.Collect()), R"(
Monitoring counters, as --metrics serves them
           9  qvo_frames_read_total
           1  qvo_frames_without_type_total
           3  qvo_metrics_peers_folded_total

qvo_frames_total (protocol, type)
           2  a11  Registration Request
           1  a11  Registration Reply
           1  a11  22
           1  mip  Registration Request
           1  mip  Registration Reply

qvo_frames_skipped_total (reason)
           0  filtered_out
           0  not_udp
           1  unbound_port
           0  later_fragment
           0  truncated_headers
           0  malformed_headers
           0  not_displayed
           0  too_deep

qvo_capture_drops_total (where)
  4294967301  kernel
           2  interface

qvo_registration_denials_total (protocol, code, description)
           1  a11  136  Registration Denied - unknown PDSN address

qvo_peer_requests_total (protocol, pcf, pdsn | protocol, agent)
           1  a11  10.1.0.1  10.2.0.1
           1  a11  other  other
           1  mip  other

qvo_peer_replies_total (protocol, pcf, pdsn, result | protocol, agent, result)
           0  a11  10.1.0.1  10.2.0.1  accepted
           1  a11  10.1.0.1  10.2.0.1  denied
           0  a11  other  other  accepted
           0  a11  other  other  denied
           1  mip  other  accepted
           0  mip  other  denied
)");
}

}  // namespace
}  // namespace qvmetrics
