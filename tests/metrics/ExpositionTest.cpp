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
// drops across the wrap of libpcap's 32 bits; an A11 session of service
// option 33 whose initial Request is accepted in 3 ms, still open at the
// end, and a Mobile IP one denied after 20 s (a reply timeout that long),
// its de-registration left unanswered; an A11 frame captured twice, a
// Mobile IP Reply answering nothing, and a PCF's Request unanswered and
// another answered in 3 ms; an Update acknowledged after two copies.
struct CountedRun {
  // Plays the run straight into the two counters, with no capture behind it. counters(1) gives one
  // peer a series of its own and leaves the rest to "other". The exposition is built before the
  // first count, and its Collect() in the tests still has to show the counts made afterwards, so
  // it must read the counters when asked, not when built.
  CountedRun() : counters(1), exposition(counters, sessions) {
    // The session is a plain record handed to `sessions` with each event. Its fields are filled in
    // before SessionOpened and it goes in unchanged at SessionEnded, so the totals made from it
    // can be traced to the lines here.
    qvsessions::Session a11;
    a11.protocol = qvsessions::Protocol::A11;
    a11.state = qvsessions::SessionState::Active;
    // Two records of one type give 2 under active_start in qvo_airlink_records_total, with the
    // other three types at 0. The same 2 comes back in qvo_service_option_airlink_records_total
    // under option 33, where records are grouped by the session's option and not by their type.
    a11.airlink[qvsessions::kActiveStart] = 2;
    // Both fields are set: a session whose records told no option belongs under "none", while this
    // one gets the series service_option="33".
    a11.hasServiceOption = true;
    a11.serviceOption = 33;
    qvsessions::Transaction accepted;
    // Times are in microseconds: 4000 - 1000 = 3000, or 0.003 s. That is over the bounds 0.001 and
    // 0.0025 and within 0.005, so the cumulative buckets turn from 0 to 1 at le="0.005". The
    // request kind is left at its default, which the expected text shows as "initial".
    accepted.requestMicros = 1000;
    accepted.answerFrame = 2;
    accepted.answerMicros = 4000;
    // Opened before its transactions are reported. This gives qvo_sessions_opened_total its 1 for
    // a11, which stays whatever follows; the gauge qvo_sessions_open depends as well on how the
    // session ends below.
    sessions.SessionOpened(a11);
    // The outcome is passed in, so the test decides it: the initial, accepted series gets 1 for
    // a11, and the time goes into the registration_reply histogram.
    sessions.TransactionDone(a11, accepted, qvsessions::Outcome::Accepted);
    qvsessions::Transaction update;
    // The kind sends this transaction to the Update families: Accepted is shown there as
    // outcome="acknowledged", and the a11 Requests stay at one. Its two copies make
    // qvo_registration_update_retransmissions_total 2, while qvo_retransmissions_total stays 0 for
    // a11, as that one is taken from the session's own retransmissions, which a11 leaves alone. No
    // answer frame or time is set, and the registration_acknowledge histogram stays empty.
    update.kind = qvsessions::TransactionKind::Update;
    update.retransmissions = 2;
    sessions.TransactionDone(a11, update, qvsessions::Outcome::Accepted);
    qvsessions::Session mip;
    mip.protocol = qvsessions::Protocol::MobileIp;
    mip.state = qvsessions::SessionState::Denied;
    // These two belong to the session and not to a transaction. They show up as 1 for mip in
    // qvo_retransmissions_total and qvo_late_replies_total, which are counted when the session
    // ends.
    mip.retransmissions = 1;
    mip.lateReplies = 1;
    // A copy keeps the request time of 1000 and the answer frame, so that the new answer time
    // alone makes the difference.
    qvsessions::Transaction denied = accepted;
    // 20001000 - 1000 is 20000000 microseconds, 20 s, past the last finite bound of 10 s, so this
    // time is in le="+Inf" alone. With the 3 ms of the accepted Request, the registration_reply
    // histogram has a count of 2 and a sum of 0.003 + 20 = 20.003.
    denied.answerMicros = 1000 + 20000000;
    qvsessions::Transaction release;
    // Goes to the de-registration series with the outcome unanswered. Having no answer, it adds no
    // time: the histogram's count stays at the 2 answered Requests.
    release.request = qvsessions::RequestKind::Deregistration;
    sessions.SessionOpened(mip);
    // A denial is an answer too and is timed like an acceptance. The histogram is split by message
    // and not by protocol, so this Mobile IP time and the A11 one end up in the same
    // registration_reply series.
    sessions.TransactionDone(mip, denied, qvsessions::Outcome::Denied);
    sessions.TransactionDone(mip, release, qvsessions::Outcome::Unanswered);
    // The second argument tells whether the session is still open as the run ends. Both sessions
    // count as ended under their state, mip as denied and a11 as active, but the gauge
    // qvo_sessions_open is back at 0 for mip and keeps its 1 for a11.
    sessions.SessionEnded(mip, false);
    sessions.SessionEnded(a11, true);
    // From here on the frames go to `counters`, apart from the sessions above: a frame counted
    // here adds no session, and a transaction above adds no frame. The Requests in
    // qvo_frames_total and in qvo_registration_requests_total are therefore separate numbers, 2
    // and 1 for a11.
    counters.Count(Request("a11", "10.1.0.1", "10.2.0.1"));
    // The addresses are swapped, as the Reply goes from PDSN to PCF, and it still has to land on
    // the peer of the Request before it. Code 136 denies, which gives that peer's denied series 1
    // and brings up a denials series for the code; codes not met have no series.
    counters.Count(Reply("a11", "10.2.0.1", "10.1.0.1", 136));
    // The same PCF with another PDSN is another peer, since a peer is the pair. With one Request
    // against the first pair's Request and Reply it is not the busiest, and it is shown as
    // pcf="other", pdsn="other".
    counters.Count(Request("a11", "10.1.0.1", "10.2.0.2"));
    // The host has no label for type 22, so the number itself becomes the type label. The frame is
    // neither a Request nor a Reply and adds nothing to the peer families.
    counters.Count(Facts("a11", 22, "10.2.0.1", "10.1.0.1"));
    counters.Count(Request("mip", "100.64.0.7", "10.3.0.1"));
    // Code 1 accepts, so the mip denied series stays 0 and the denials family gets no mip line.
    // This agent has a Request and a Reply, as many as the first A11 pair; the pair was seen first
    // and keeps the one series. The folded frames are the 1 of the second pair and these 2, hence
    // qvo_metrics_peers_folded_total 3.
    counters.Count(Reply("mip", "10.3.0.1", "100.64.0.7", 1));
    // Facts left at their defaults stand for a frame without a message type. It goes to
    // qvo_frames_without_type_total and to no protocol's series.
    counters.Count(FrameFacts{});
    // The argument is an index of the protocol: 0 comes out as a11 and, in the next line, 1 as
    // mip.
    counters.CountDuplicate(0);
    counters.CountUnmatchedAnswer(1);
    // Request() serves here just to build the peer; the frame is not counted, so the pair's
    // Requests stay at 1.
    counters.CountUnanswered(Request("a11", "10.1.0.1", "10.2.0.1").peer);
    // 3000 microseconds is 0.003 s and fills the peer histogram from le="0.005" on. It is a count
    // apart from the accepted transaction above, which fed the histogram by message.
    counters.CountResponse(Request("a11", "10.1.0.1", "10.2.0.1").peer, 3000);
    qvanalyze::Statistics statistics(false);
    // Nine read is a figure of its own: 7 frames were counted above and 1 is skipped below, and
    // the expected texts do not need the sum to match.
    for (int frame = 0; frame < 9; ++frame) statistics.CountFrameRead();
    // One reason is counted, yet the text lists the other seven with 0, as this label's values are
    // fixed.
    statistics.CountSkipped(qvanalyze::SkipReason::UnboundPort);
    counters.TakeReading(statistics);
    // The readings are running totals in 32 bits, not increments. The second kernel value, 5, is
    // below the first, so the counter has wrapped: 4294967296 - 4294967290 + 5 = 11 more, and
    // 4294967290 + 11 = 4294967301, the value expected. Adding the readings up would give
    // 4294967295. The interface went from 0 to 2 with no wrap.
    counters.TakeDrops({4294967290u, 0});
    counters.TakeDrops({5, 2});
    // Comes last because it settles which peer gets the one series, and the busiest can be told
    // once the Requests and Replies are in.
    counters.Settle();
  }
  // Declared in this order because members are constructed in it: the exposition is made from the
  // two counters and has to come after them. As members are destroyed in reverse, it does not
  // outlive them either.
  RunCounters counters;
  SessionCounters sessions;
  Exposition exposition;
};

TEST(ExpositionTest, TheTextPrometheusScrapes) {
  // Built anew in each of the two tests, so neither sees counts of the other.
  const CountedRun run;
  const std::string text = prometheus::TextSerializer().Serialize(run.exposition.Collect());
  // Compared as one text, so the order of families and series counts as well as the values. Series
  // at 0 are expected too: where the label values are known in advance they are there from the
  // start, so a new state, reason or outcome changes this text. Histogram buckets are cumulative,
  // each one including those before it, and the +Inf bucket equals the count.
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
# HELP qvo_peer_unanswered_total Registration Requests left unanswered (no Reply within --reply-timeout) by peer: the A11 PCF and PDSN, or the Mobile IP home agent; counted when their session ends.
# TYPE qvo_peer_unanswered_total counter
qvo_peer_unanswered_total{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1"} 1
qvo_peer_unanswered_total{protocol="a11",pcf="other",pdsn="other"} 0
qvo_peer_unanswered_total{protocol="mip",agent="other"} 0
# HELP qvo_peer_response_time_seconds Time from a Registration Request to its Reply within --reply-timeout, by peer as for qvo_peer_unanswered_total.
# TYPE qvo_peer_response_time_seconds histogram
qvo_peer_response_time_seconds_count{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1"} 1
qvo_peer_response_time_seconds_sum{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1"} 0.003
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.001"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.0025"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.005"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.01"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.025"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.05"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.1"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.25"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="0.5"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="1"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="2.5"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="5"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="10"} 1
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="10.1.0.1",pdsn="10.2.0.1",le="+Inf"} 1
qvo_peer_response_time_seconds_count{protocol="a11",pcf="other",pdsn="other"} 0
qvo_peer_response_time_seconds_sum{protocol="a11",pcf="other",pdsn="other"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.001"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.0025"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.005"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.01"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.025"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.05"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.1"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.25"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="0.5"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="1"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="2.5"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="5"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="10"} 0
qvo_peer_response_time_seconds_bucket{protocol="a11",pcf="other",pdsn="other",le="+Inf"} 0
qvo_peer_response_time_seconds_count{protocol="mip",agent="other"} 0
qvo_peer_response_time_seconds_sum{protocol="mip",agent="other"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.001"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.0025"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.005"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.01"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.025"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.05"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.1"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.25"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="0.5"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="1"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="2.5"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="5"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="10"} 0
qvo_peer_response_time_seconds_bucket{protocol="mip",agent="other",le="+Inf"} 0
# HELP qvo_metrics_peers_folded_total Requests and Replies counted under the peer "other", their peer having no series of its own: more peers than --metrics-peers.
# TYPE qvo_metrics_peers_folded_total counter
qvo_metrics_peers_folded_total 3
# HELP qvo_registration_requests_total Registration Requests of the sessions, by protocol, kind (initial, re-registration, de-registration, handoff) and outcome: accepted or denied by a Reply within --reply-timeout, or unanswered; copies not counted. An unanswered Request is counted when its session ends.
# TYPE qvo_registration_requests_total counter
qvo_registration_requests_total{protocol="a11",kind="initial",outcome="accepted"} 1
qvo_registration_requests_total{protocol="a11",kind="initial",outcome="denied"} 0
qvo_registration_requests_total{protocol="a11",kind="initial",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="a11",kind="re-registration",outcome="accepted"} 0
qvo_registration_requests_total{protocol="a11",kind="re-registration",outcome="denied"} 0
qvo_registration_requests_total{protocol="a11",kind="re-registration",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="a11",kind="de-registration",outcome="accepted"} 0
qvo_registration_requests_total{protocol="a11",kind="de-registration",outcome="denied"} 0
qvo_registration_requests_total{protocol="a11",kind="de-registration",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="a11",kind="handoff",outcome="accepted"} 0
qvo_registration_requests_total{protocol="a11",kind="handoff",outcome="denied"} 0
qvo_registration_requests_total{protocol="a11",kind="handoff",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="mip",kind="initial",outcome="accepted"} 0
qvo_registration_requests_total{protocol="mip",kind="initial",outcome="denied"} 1
qvo_registration_requests_total{protocol="mip",kind="initial",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="mip",kind="re-registration",outcome="accepted"} 0
qvo_registration_requests_total{protocol="mip",kind="re-registration",outcome="denied"} 0
qvo_registration_requests_total{protocol="mip",kind="re-registration",outcome="unanswered"} 0
qvo_registration_requests_total{protocol="mip",kind="de-registration",outcome="accepted"} 0
qvo_registration_requests_total{protocol="mip",kind="de-registration",outcome="denied"} 0
qvo_registration_requests_total{protocol="mip",kind="de-registration",outcome="unanswered"} 1
qvo_registration_requests_total{protocol="mip",kind="handoff",outcome="accepted"} 0
qvo_registration_requests_total{protocol="mip",kind="handoff",outcome="denied"} 0
qvo_registration_requests_total{protocol="mip",kind="handoff",outcome="unanswered"} 0
# HELP qvo_registration_updates_total A11 Registration Updates by outcome: acknowledged, denied by their Acknowledge, or unanswered.
# TYPE qvo_registration_updates_total counter
qvo_registration_updates_total{outcome="acknowledged"} 1
qvo_registration_updates_total{outcome="denied"} 0
qvo_registration_updates_total{outcome="unanswered"} 0
# HELP qvo_registration_update_retransmissions_total A11 Registration Updates sent again: their copies, counted as each Update is acknowledged or left unanswered.
# TYPE qvo_registration_update_retransmissions_total counter
qvo_registration_update_retransmissions_total 2
# HELP qvo_retransmissions_total Registration Requests and Updates sent again, counted as their session ends.
# TYPE qvo_retransmissions_total counter
qvo_retransmissions_total{protocol="a11"} 0
qvo_retransmissions_total{protocol="mip"} 1
# HELP qvo_sessions_opened_total Sessions opened: A11 sessions and Mobile IP bindings.
# TYPE qvo_sessions_opened_total counter
qvo_sessions_opened_total{protocol="a11"} 1
qvo_sessions_opened_total{protocol="mip"} 1
# HELP qvo_sessions_open Sessions open: opened and not ended, or still open when the run ended.
# TYPE qvo_sessions_open gauge
qvo_sessions_open{protocol="a11"} 1
qvo_sessions_open{protocol="mip"} 0
# HELP qvo_sessions_ended_total Sessions ended, by protocol and state at their end; those still open when the run ends count under their state then.
# TYPE qvo_sessions_ended_total counter
qvo_sessions_ended_total{protocol="a11",state="setting_up"} 0
qvo_sessions_ended_total{protocol="a11",state="active"} 1
qvo_sessions_ended_total{protocol="a11",state="denied"} 0
qvo_sessions_ended_total{protocol="a11",state="redirected"} 0
qvo_sessions_ended_total{protocol="a11",state="unanswered"} 0
qvo_sessions_ended_total{protocol="a11",state="released_by_pcf"} 0
qvo_sessions_ended_total{protocol="a11",state="released_by_pdsn"} 0
qvo_sessions_ended_total{protocol="a11",state="expired"} 0
qvo_sessions_ended_total{protocol="mip",state="setting_up"} 0
qvo_sessions_ended_total{protocol="mip",state="active"} 0
qvo_sessions_ended_total{protocol="mip",state="denied"} 1
qvo_sessions_ended_total{protocol="mip",state="redirected"} 0
qvo_sessions_ended_total{protocol="mip",state="unanswered"} 0
qvo_sessions_ended_total{protocol="mip",state="released_by_pcf"} 0
qvo_sessions_ended_total{protocol="mip",state="released_by_pdsn"} 0
qvo_sessions_ended_total{protocol="mip",state="expired"} 0
# HELP qvo_response_time_seconds Time from a Request to its Reply, or from an Update to its Acknowledge, of the answers within --reply-timeout.
# TYPE qvo_response_time_seconds histogram
qvo_response_time_seconds_count{message="registration_reply"} 2
qvo_response_time_seconds_sum{message="registration_reply"} 20.003
qvo_response_time_seconds_bucket{message="registration_reply",le="0.001"} 0
qvo_response_time_seconds_bucket{message="registration_reply",le="0.0025"} 0
qvo_response_time_seconds_bucket{message="registration_reply",le="0.005"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.01"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.025"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.05"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.1"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.25"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="0.5"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="1"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="2.5"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="5"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="10"} 1
qvo_response_time_seconds_bucket{message="registration_reply",le="+Inf"} 2
qvo_response_time_seconds_count{message="registration_acknowledge"} 0
qvo_response_time_seconds_sum{message="registration_acknowledge"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.001"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.0025"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.005"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.01"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.025"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.05"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.1"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.25"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="0.5"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="1"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="2.5"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="5"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="10"} 0
qvo_response_time_seconds_bucket{message="registration_acknowledge",le="+Inf"} 0
# HELP qvo_duplicate_frames_total Frames captured twice: the same Request, Reply, Update or Acknowledge again within moments, as a mirror port shows it.
# TYPE qvo_duplicate_frames_total counter
qvo_duplicate_frames_total{protocol="a11"} 1
qvo_duplicate_frames_total{protocol="mip"} 0
# HELP qvo_unmatched_replies_total Replies and Acknowledges answering no Request or Update captured: in a session that holds none they answer, or in no session at all.
# TYPE qvo_unmatched_replies_total counter
qvo_unmatched_replies_total{protocol="a11"} 0
qvo_unmatched_replies_total{protocol="mip"} 1
# HELP qvo_late_replies_total Replies and Acknowledges after --reply-timeout, counted as their session ends.
# TYPE qvo_late_replies_total counter
qvo_late_replies_total{protocol="a11"} 0
qvo_late_replies_total{protocol="mip"} 1
# HELP qvo_airlink_records_total A11 airlink records carried by Registration Requests, by type.
# TYPE qvo_airlink_records_total counter
qvo_airlink_records_total{type="connection_setup"} 0
qvo_airlink_records_total{type="active_start"} 2
qvo_airlink_records_total{type="active_stop"} 0
qvo_airlink_records_total{type="short_data_burst"} 0
# HELP qvo_service_option_sessions_total A11 sessions ended, by the service option their airlink records last told (the first 32 options met; later ones as "other"; "none" where no record told one).
# TYPE qvo_service_option_sessions_total counter
qvo_service_option_sessions_total{service_option="33"} 1
qvo_service_option_sessions_total{service_option="other"} 0
qvo_service_option_sessions_total{service_option="none"} 0
# HELP qvo_service_option_airlink_records_total The airlink records of those sessions, by service option as for qvo_service_option_sessions_total.
# TYPE qvo_service_option_airlink_records_total counter
qvo_service_option_airlink_records_total{service_option="33"} 2
qvo_service_option_airlink_records_total{service_option="other"} 0
qvo_service_option_airlink_records_total{service_option="none"} 0
)");
}

// Puts the same run through the other output, so the numbers have to agree with those of the
// Prometheus text.
TEST(ExpositionTest, TheSectionOfStats) {
  const CountedRun run;
  // The text begins with a line break, so the section opens with a blank line. Families with no
  // labels come first in one list; the others have a table each, headed by their label names, with
  // both label sets where A11 and Mobile IP peers differ. A histogram shows its count and the
  // bound that holds a share of it: of the times 3 ms and 20 s, 50% is the first, within 0.005 s,
  // and 90% needs the second, over the last finite bound of 10 s. A count of 0 has no shares.
  EXPECT_EQ(CountersReport(run.exposition.Collect()), R"(
Monitoring counters, as --metrics serves them
           9  qvo_frames_read_total
           1  qvo_frames_without_type_total
           3  qvo_metrics_peers_folded_total
           2  qvo_registration_update_retransmissions_total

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

qvo_peer_unanswered_total (protocol, pcf, pdsn | protocol, agent)
           1  a11  10.1.0.1  10.2.0.1
           0  a11  other  other
           0  mip  other

qvo_peer_response_time_seconds (protocol, pcf, pdsn | protocol, agent)
           1  a11  10.1.0.1  10.2.0.1  (50% within 0.005 s, 90% within 0.005 s, 99% within 0.005 s)
           0  a11  other  other
           0  mip  other

qvo_registration_requests_total (protocol, kind, outcome)
           1  a11  initial  accepted
           0  a11  initial  denied
           0  a11  initial  unanswered
           0  a11  re-registration  accepted
           0  a11  re-registration  denied
           0  a11  re-registration  unanswered
           0  a11  de-registration  accepted
           0  a11  de-registration  denied
           0  a11  de-registration  unanswered
           0  a11  handoff  accepted
           0  a11  handoff  denied
           0  a11  handoff  unanswered
           0  mip  initial  accepted
           1  mip  initial  denied
           0  mip  initial  unanswered
           0  mip  re-registration  accepted
           0  mip  re-registration  denied
           0  mip  re-registration  unanswered
           0  mip  de-registration  accepted
           0  mip  de-registration  denied
           1  mip  de-registration  unanswered
           0  mip  handoff  accepted
           0  mip  handoff  denied
           0  mip  handoff  unanswered

qvo_registration_updates_total (outcome)
           1  acknowledged
           0  denied
           0  unanswered

qvo_retransmissions_total (protocol)
           0  a11
           1  mip

qvo_sessions_opened_total (protocol)
           1  a11
           1  mip

qvo_sessions_open (protocol)
           1  a11
           0  mip

qvo_sessions_ended_total (protocol, state)
           0  a11  setting_up
           1  a11  active
           0  a11  denied
           0  a11  redirected
           0  a11  unanswered
           0  a11  released_by_pcf
           0  a11  released_by_pdsn
           0  a11  expired
           0  mip  setting_up
           0  mip  active
           1  mip  denied
           0  mip  redirected
           0  mip  unanswered
           0  mip  released_by_pcf
           0  mip  released_by_pdsn
           0  mip  expired

qvo_response_time_seconds (message)
           2  registration_reply  (50% within 0.005 s, 90% over 10 s, 99% over 10 s)
           0  registration_acknowledge

qvo_duplicate_frames_total (protocol)
           1  a11
           0  mip

qvo_unmatched_replies_total (protocol)
           0  a11
           1  mip

qvo_late_replies_total (protocol)
           0  a11
           1  mip

qvo_airlink_records_total (type)
           0  connection_setup
           2  active_start
           0  active_stop
           0  short_data_burst

qvo_service_option_sessions_total (service_option)
           1  33
           0  other
           0  none

qvo_service_option_airlink_records_total (service_option)
           2  33
           0  other
           0  none
)");
}

}  // namespace
}  // namespace qvmetrics
