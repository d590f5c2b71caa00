/*
 * Simulates the signalling of many subscribers from a seed. OperatorCapture chooses a kind and a
 * start time for a session, and OperatorBuilder::Add plays it out, using A11Exchange or
 * MobileIpBinding to append datagrams to one shared list. Sessions are generated one after another
 * although they overlap in time, so Finish must run last to sort the list and frame it. The random
 * choices come from a single Draw, so adding, removing or reordering a draw changes everything
 * generated after it for the same seed.
 */
#include "tools/capture_generator/OperatorSessions.h"

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <string>

#include "tools/capture_generator/Endpoints.h"
#include "tools/capture_generator/Messages.h"
#include "tools/capture_generator/Packets.h"
#include "tools/capture_generator/ScenarioConstants.h"

namespace qvgen {

namespace {

// Times here are in microseconds, so a millisecond is 1,000 and a second 1,000,000.
constexpr std::int64_t kMillis = 1000;
constexpr std::int64_t kSecond = 1000000;

// The foreign agent sends to the home agent from this port, and the home agent's Replies come back
// to it.
constexpr std::uint16_t kForeignAgentPort = 49200;

// Access network identifiers: application type 4, subtype 1.
constexpr std::uint8_t kApplicationAccessNetwork = 4;
constexpr std::uint8_t kSubtypeIdentifiers = 1;

constexpr std::uint8_t kAccepted = 0;
constexpr std::uint8_t kUnknownPdsn = 136;

Node Host(std::uint8_t network, std::uint8_t host) {
  return {Ipv4Address(10, network, 0, host), DocumentationIpv6(network, host), static_cast<std::uint8_t>(network * 16 + host)};
}

// Datagrams keep pointers to these nodes, which works because they live as long as the program.
// With four here and three PDSNs, taking the session index modulo both sizes goes through all
// twelve pairs before repeating.
const std::array<Node, 4> kPcfs = {Host(1, 1), Host(1, 2), Host(1, 3), Host(1, 4)};
const std::array<Node, 3> kPdsns = {Host(2, 1), Host(2, 2), Host(2, 3)};
const Node kForeignAgent = Host(3, 1);
const Node kHomeAgent = Host(4, 1);

enum class Kind {
  ReleasedByPcf,     // set up, active, re-registered, released by the PCF
  ReleasedByPdsn,    // Update, Acknowledge, then lifetime 0
  Redirected,        // 136 at one PDSN, then set up at another
  Retransmitted,     // the first Request lost, sent again
  NeverAnswered,     // Requests the PDSN never answers
  Expired,           // set up, then nothing until its lifetime is past
  Handoff,           // moves to another PCF; the old session released
  MobileIp,          // a binding through a foreign agent
  Open,              // still active when the capture ends
};
// The order matters twice: kKindWeights is matched to it by position, and the first sessions of a
// capture take their kinds from it in turn.
constexpr Kind kKinds[] = {Kind::ReleasedByPcf, Kind::ReleasedByPdsn, Kind::Redirected, Kind::Retransmitted,
                           Kind::NeverAnswered, Kind::Expired,        Kind::Handoff,    Kind::MobileIp,
                           Kind::Open};
// How often each kind is drawn, in the order above.
constexpr std::array<std::uint32_t, std::size(kKinds)> kKindWeights = {30, 15, 5, 8, 3, 8, 8, 15, 8};

struct Datagram {
  // Microseconds since the start of the capture; Finish adds kCaptureStart.
  std::int64_t at;
  // Not owned: both nodes have to stay at their address until Finish has read the datagram.
  const Node* from;
  const Node* to;
  std::uint16_t sourcePort;
  std::uint16_t destinationPort;
  Bytes payload;
};

// Draws from the generator's own arithmetic on mt19937's output, so that a
// seed gives the same capture with every standard library.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  // Gives 0 to bound - 1; the bound must not be 0.
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(engine_() % bound); }
  // Both ends are included, and `high` must not be below `low`. One engine output has 32 bits, so
  // the range should stay under 2^32 microseconds, about 71 minutes; values beyond that are never
  // drawn.
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  // A PDSN's answer: a few milliseconds, one in twenty up to half a second.
  std::int64_t ResponseTime() {
    // Usual answers take 2 to 9 ms and slow ones 22 to 509 ms. A slow answer uses one more draw
    // than a usual one, so the outcome also shifts the draws that follow.
    const std::int64_t usual = Between(2 * kMillis, 9 * kMillis);
    return Below(20) == 0 ? usual + Between(20 * kMillis, 500 * kMillis) : usual;
  }
  Kind PickKind() {
    std::uint32_t total = 0;
    for (const std::uint32_t weight : kKindWeights) total += weight;
    // Walks the weights, taking off each one passed. A pick of 47 becomes 17 after the first
    // weight and 2 after the second, which is below 5 and gives Redirected. The pick is always
    // below the total, so the return after the loop is only there for the compiler.
    std::uint32_t pick = Below(total);
    for (std::size_t index = 0; index < std::size(kKinds); ++index) {
      if (pick < kKindWeights[index]) return kKinds[index];
      pick -= kKindWeights[index];
    }
    return kKinds[0];
  }

 private:
  std::mt19937 engine_;
};

// Splits the absolute time into seconds and microseconds: 1,500,000 is one second and 500,000
// microseconds after the capture start. The same time always gives the same Identification, so a
// retransmission has to pass on the old value instead of calling this again.
std::uint64_t IdentificationAt(std::int64_t at) {
  const std::int64_t total = kCaptureStart * kSecond + at;
  return TimestampIdentification(total / kSecond, static_cast<std::int32_t>(total % kSecond));
}

struct Subscriber {
  std::uint32_t psi;
  std::string imsi;
};

// One A11 session's messages between a PCF and a PDSN.
class A11Exchange {
 public:
  // Keeps references only. The subscriber must outlive the exchange, and the two nodes must
  // outlive the list as well, because their addresses are stored in the datagrams.
  A11Exchange(std::vector<Datagram>& out, const Subscriber& subscriber, const Node& pcf, const Node& pdsn)
      : out_(out), subscriber_(subscriber), pcf_(pcf), pdsn_(pdsn) {}

  // A Request at `at` (its Identification from that time), with an airlink
  // record when `record` is not 0 and access network identifiers when
  // `panid` is not 0.
  std::uint64_t Request(std::int64_t at, std::uint16_t lifetime, std::uint32_t record = 0, std::uint32_t panid = 0,
                        std::uint32_t canid = 0) {
    return RequestWithIdentification(at, IdentificationAt(at), lifetime, record, panid, canid);
  }

  // Takes the Identification separately from the time, so that a retransmission can go out later
  // with the value of the first attempt.
  std::uint64_t RequestWithIdentification(std::int64_t at, std::uint64_t identification, std::uint16_t lifetime,
                                          std::uint32_t record = 0, std::uint32_t panid = 0, std::uint32_t canid = 0) {
    ByteWriter message;
    RegistrationRequest(message, {kFlagGreEncapsulation | kFlagReverseTunnelling, lifetime, 0, pdsn_.ipv4, pcf_.ipv4,
                                  identification});
    SessionSpecificExtension(message, kProtocolUnstructuredByteStream, subscriber_.psi, 1, subscriber_.imsi);
    if (record != 0) {
      ByteWriter records;
      AirlinkInteger(records, kAirlinkRecordType, record);
      AirlinkInteger(records, kPcfSessionIdAttribute, subscriber_.psi);
      // Counts the records of this exchange from 0. A retransmitted Request takes the next number
      // even though its Identification is unchanged.
      AirlinkInteger(records, kSequenceNumber, sequence_++);
      AccountingExtension(message, records.View());
    }
    if (panid != 0) {
      ByteWriter identifiers;
      identifiers.U32(panid).U32(canid);
      VendorSpecificExtension(message, kApplicationAccessNetwork, kSubtypeIdentifiers, identifiers.View());
    }
    // Must come after the other extensions, since the authenticator protects what precedes it in
    // the message.
    AuthenticationExtension(message, kExtensionMobileHome, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
    // Taking the address of a reference member gives the caller's node, so the pointer stays valid
    // after this exchange is gone.
    out_.push_back({at, &pcf_, &pdsn_, kA11Port, kA11Port, message.Take()});
    return identification;
  }

  // `named` replaces only the address inside the message, which is how a refusal points to another
  // PDSN; the datagram is still sent by pdsn_.
  void Reply(std::int64_t at, std::uint64_t identification, std::uint8_t code, std::uint16_t lifetime,
             const Node* named = nullptr) {
    ByteWriter message;
    RegistrationReply(message, code, lifetime, 0, (named != nullptr ? *named : pdsn_).ipv4, identification);
    SessionSpecificExtension(message, kProtocolUnstructuredByteStream, subscriber_.psi, 1, subscriber_.imsi);
    AuthenticationExtension(message, kExtensionMobileHome, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
    out_.push_back({at, &pdsn_, &pcf_, kA11Port, kA11Port, message.Take()});
  }

  // A Request answered after the PDSN's response time; the Reply's time.
  std::int64_t Transaction(Draw& draw, std::int64_t at, std::uint16_t lifetime, std::uint32_t record = 0) {
    // The usual building block: the Reply accepts and grants the lifetime asked for, and a
    // lifetime of 0 makes the exchange a release. Returning the Reply's time lets callers chain
    // steps without the next Request overtaking the answer.
    const std::uint64_t id = Request(at, lifetime, record);
    const std::int64_t answered = at + draw.ResponseTime();
    Reply(answered, id, kAccepted, lifetime);
    return answered;
  }

  // The PDSN's Update and the PCF's Acknowledge, then the release.
  void ReleaseByPdsn(Draw& draw, std::int64_t at) {
    // Update and Acknowledge share this Identification, and both use the Registration Update
    // authentication extension instead of the mobile-home one. The release that follows is an
    // ordinary Transaction with lifetime 0, and so gets an Identification of its own.
    const std::uint64_t id = IdentificationAt(at);
    ByteWriter update;
    RegistrationUpdate(update, 0, pdsn_.ipv4, id);
    SessionSpecificExtension(update, kProtocolUnstructuredByteStream, subscriber_.psi, 1, subscriber_.imsi);
    AuthenticationExtension(update, kExtensionRegistrationUpdate, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
    out_.push_back({at, &pdsn_, &pcf_, kA11Port, kA11Port, update.Take()});
    const std::int64_t acknowledged = at + draw.Between(1 * kMillis, 6 * kMillis);
    ByteWriter acknowledge;
    RegistrationAcknowledge(acknowledge, 0, 0, pcf_.ipv4, id);
    SessionSpecificExtension(acknowledge, kProtocolUnstructuredByteStream, subscriber_.psi, 1, subscriber_.imsi);
    AuthenticationExtension(acknowledge, kExtensionRegistrationUpdate, kA11Spi, Authenticator::PrefixSuffixMd5,
                            kPcfPdsnKey);
    out_.push_back({acknowledged, &pcf_, &pdsn_, kA11Port, kA11Port, acknowledge.Take()});
    Transaction(draw, acknowledged + draw.Between(5 * kMillis, 20 * kMillis), 0, kRecordActiveStop);
  }

 private:
  std::vector<Datagram>& out_;
  const Subscriber& subscriber_;
  const Node& pcf_;
  const Node& pdsn_;
  std::uint32_t sequence_ = 0;
};

// Set up, active start, re-registrations every `interval`; the time of the
// last Reply.
std::int64_t ActiveSession(A11Exchange& a11, Draw& draw, std::int64_t start, int reregistrations,
                           std::int64_t interval, std::uint16_t lifetime) {
  // Gaps are counted from the previous Reply, so a slow answer delays the steps after it. The
  // first two transactions carry airlink records, the re-registrations none. For the session to
  // stay alive `interval` has to be shorter than `lifetime`, as with the 30 and 120 seconds used
  // below; with no re-registrations it is unused.
  std::int64_t at = a11.Transaction(draw, start, lifetime, kRecordConnectionSetup);
  at = a11.Transaction(draw, at + draw.Between(200 * kMillis, 900 * kMillis), lifetime, kRecordActiveStart);
  for (int index = 0; index < reregistrations; ++index) at = a11.Transaction(draw, at + interval, lifetime);
  return at;
}

// Through a foreign agent: the mobile node's Request relayed to the home
// agent, the Reply relayed back; a re-registration, then deregistration.
void MobileIpBinding(std::vector<Datagram>& out, Draw& draw, const Node& mobile, std::string_view nai,
                     std::int64_t start) {
  // Produces the four datagrams of one registration: mobile to foreign agent, on to the home
  // agent, and back the same way.
  const auto transaction = [&](std::int64_t at, std::uint16_t lifetime) {
    const std::uint64_t id = IdentificationAt(at);
    ByteWriter request;
    RegistrationRequest(request, {0, lifetime, mobile.ipv4, kHomeAgent.ipv4, kForeignAgent.ipv4, id});
    NaiExtension(request, nai);
    AuthenticationExtension(request, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
    ByteWriter relayed;
    // Copies the finished Request, mobile-home authentication included, and adds the foreign-home
    // extension behind it. This has to happen before request.Take() further down.
    relayed.Append(request.View());
    AuthenticationExtension(relayed, kExtensionForeignHome, kForeignHomeSpi, Authenticator::HmacMd5, kForeignHomeKey);
    ByteWriter reply;
    RegistrationReply(reply, kAccepted, lifetime, mobile.ipv4, kHomeAgent.ipv4, id);
    NaiExtension(reply, nai);
    AuthenticationExtension(reply, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
    const std::int64_t relayedAt = at + draw.Between(1 * kMillis, 3 * kMillis);
    const std::int64_t answeredAt = relayedAt + draw.ResponseTime();
    out.push_back({at, &mobile, &kForeignAgent, kMobileNodePort, kMobileIpPort, request.Take()});
    out.push_back({relayedAt, &kForeignAgent, &kHomeAgent, kForeignAgentPort, kMobileIpPort, relayed.Take()});
    // The same Reply goes out on both legs, so the first uses View and only the second takes the
    // bytes from the writer.
    out.push_back({answeredAt, &kHomeAgent, &kForeignAgent, kMobileIpPort, kForeignAgentPort, reply.View()});
    out.push_back({answeredAt + draw.Between(1 * kMillis, 3 * kMillis), &kForeignAgent, &mobile, kMobileIpPort,
                   kMobileNodePort, reply.Take()});
    // The time at the home agent, 1 to 3 ms before the mobile node gets its Reply. The callers
    // wait at least ten seconds, so the next Request can't come too early.
    return answeredAt;
  };
  // Registers for 300 seconds, renews after 20 to 40, well inside that lifetime, and deregisters
  // with lifetime 0.
  std::int64_t at = transaction(start, 300);
  at = transaction(at + draw.Between(20 * kSecond, 40 * kSecond), 300);
  transaction(at + draw.Between(10 * kSecond, 30 * kSecond), 0);
}

// Builds the sessions one after the other; their datagrams are put in time
// order at the end.
class OperatorBuilder {
 public:
  explicit OperatorBuilder(std::uint32_t seed) : draw_(seed) {}

  // The index alone decides the subscriber and the nodes: session 5 uses kPcfs[1] and kPdsns[2].
  // The exchanges refer to the local `subscriber`, which is sound because they end with this call
  // and the datagrams point only at nodes.
  void Add(Kind kind, std::uint32_t index, std::int64_t start) {
    const Subscriber subscriber{0x1000 + index, Imsi(index)};
    const Node& pcf = kPcfs[index % kPcfs.size()];
    const Node& pdsn = kPdsns[index % kPdsns.size()];
    switch (kind) {
      case Kind::ReleasedByPcf: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        // One re-registration after 30 seconds, and a release 5 to 20 seconds after its Reply,
        // well within the 120-second lifetime.
        const std::int64_t at = ActiveSession(a11, draw_, start, 1, 30 * kSecond, 120);
        a11.Transaction(draw_, at + draw_.Between(5 * kSecond, 20 * kSecond), 0, kRecordActiveStop);
        return;
      }
      case Kind::ReleasedByPdsn: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        const std::int64_t at = ActiveSession(a11, draw_, start, 1, 30 * kSecond, 120);
        a11.ReleaseByPdsn(draw_, at + draw_.Between(5 * kSecond, 20 * kSecond));
        return;
      }
      case Kind::Redirected: {
        // The next PDSN in the list, so never the one that refuses: session 2 is refused by
        // kPdsns[2] and served by kPdsns[0].
        const Node& serving = kPdsns[(index + 1) % kPdsns.size()];
        A11Exchange refused(out_, subscriber, pcf, pdsn);
        const std::uint64_t id = refused.Request(start, 120, kRecordConnectionSetup);
        const std::int64_t denied = start + draw_.ResponseTime();
        refused.Reply(denied, id, kUnknownPdsn, 0, &serving);
        // A new exchange, so its record numbers begin at 0 again and its Requests get fresh
        // Identifications.
        A11Exchange a11(out_, subscriber, pcf, serving);
        const std::int64_t at = ActiveSession(a11, draw_, denied + draw_.Between(5 * kMillis, 30 * kMillis), 0, 0, 120);
        a11.Transaction(draw_, at + draw_.Between(20 * kSecond, 40 * kSecond), 0, kRecordActiveStop);
        return;
      }
      case Kind::Retransmitted: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        const std::uint64_t id = a11.Request(start, 120, kRecordConnectionSetup);
        const std::int64_t again = start + kSecond;
        // Sent a second later with the first Request's Identification, so the two can be
        // recognised as one attempt. Only this copy is answered.
        a11.RequestWithIdentification(again, id, 120, kRecordConnectionSetup);
        const std::int64_t answered = again + draw_.ResponseTime();
        a11.Reply(answered, id, kAccepted, 120);
        a11.Transaction(draw_, answered + draw_.Between(20 * kSecond, 40 * kSecond), 0);
        return;
      }
      case Kind::NeverAnswered: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        // Three Requests at 0, 1 and 2 seconds with one Identification, and no Reply.
        const std::uint64_t id = a11.Request(start, 120, kRecordConnectionSetup);
        a11.RequestWithIdentification(start + kSecond, id, 120, kRecordConnectionSetup);
        a11.RequestWithIdentification(start + 2 * kSecond, id, 120, kRecordConnectionSetup);
        return;
      }
      case Kind::Expired: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        // Granted 30 seconds and then silent: neither a renewal nor a release follows, so it ends
        // by timing out.
        a11.Transaction(draw_, start, 30, kRecordConnectionSetup);
        return;
      }
      case Kind::Handoff: {
        const Node& target = kPcfs[(index + 1) % kPcfs.size()];
        A11Exchange old(out_, subscriber, pcf, pdsn);
        const std::int64_t at = ActiveSession(old, draw_, start, 0, 0, 120);
        // Both sessions are open at the same PDSN for a while, so the new one needs another
        // number: session 2 moves from 0x1002 to 0x9002. The offset stays clear of other sessions'
        // numbers while indexes are below 0x8000.
        const Subscriber moved{subscriber.psi + 0x8000, subscriber.imsi};
        A11Exchange now(out_, moved, target, pdsn);
        const std::int64_t handoff = at + draw_.Between(10 * kSecond, 30 * kSecond);
        // The old PCF's address and then the new one's go into the access network identifiers,
        // which is how the Request shows where the session came from.
        const std::uint64_t id = now.Request(handoff, 120, kRecordConnectionSetup, pcf.ipv4, target.ipv4);
        const std::int64_t accepted = handoff + draw_.ResponseTime();
        now.Reply(accepted, id, kAccepted, 120);
        // The old session is released only once the new one is accepted, 50 to 200 ms later, so
        // the two overlap. The new one runs on for 20 to 40 seconds.
        old.ReleaseByPdsn(draw_, accepted + draw_.Between(50 * kMillis, 200 * kMillis));
        now.Transaction(draw_, accepted + draw_.Between(20 * kSecond, 40 * kSecond), 0, kRecordActiveStop);
        return;
      }
      case Kind::MobileIp:
        mobiles_.push_back(Node{Ipv4Address(100, 64 + ((index >> 16) & 63), (index >> 8) & 255, index & 255),
                                DocumentationIpv6(5, static_cast<std::uint16_t>(index)), 0x50});
        MobileIpBinding(out_, draw_, mobiles_.back(), "mn" + std::to_string(index) + "@example.com", start);
        return;
      case Kind::Open: {
        A11Exchange a11(out_, subscriber, pcf, pdsn);
        // Two re-registrations about 30 seconds apart and no release, so the session's last
        // message leaves it registered.
        ActiveSession(a11, draw_, start, 2, 30 * kSecond, 120);
        return;
      }
    }
  }

  // Hands out the builder's own generator by reference, so kinds, start times and message timing
  // all come from one stream.
  Draw& Random() { return draw_; }

  Capture Finish(FileFormat format) {
    // A stable sort keeps datagrams with equal times in the order they were generated, so the file
    // doesn't depend on the library's sort algorithm.
    std::stable_sort(out_.begin(), out_.end(), [](const Datagram& a, const Datagram& b) { return a.at < b.at; });
    Capture capture;
    capture.settings.format = format;
    capture.settings.dataLinkType = DataLinkType(Link::Ethernet);
    // Counted over all senders in time order, hence assigned after the sort. It wraps to 0 after
    // 65,535.
    std::uint16_t ipIdentification = 0;
    for (const Datagram& datagram : out_) {
      const Bytes packet = UdpOverIpv4(*datagram.from, *datagram.to, datagram.sourcePort, datagram.destinationPort,
                                       datagram.payload, ipIdentification++);
      // Turns the relative time into an absolute one before splitting it, so that the microseconds
      // stay below a second.
      const std::int64_t total = kCaptureStart * kSecond + datagram.at;
      CaptureFrame frame;
      frame.seconds = total / kSecond;
      frame.microseconds = static_cast<std::int32_t>(total % kSecond);
      frame.bytes = Frame(Link::Ethernet, *datagram.from, *datagram.to, packet);
      frame.wireLength = static_cast<std::uint32_t>(frame.bytes.size());
      capture.frames.push_back(std::move(frame));
    }
    return capture;
  }

 private:
  // The ITU test network 001-01, then ten digits of the index.
  static std::string Imsi(std::uint32_t index) {
    // Pads to 15 digits in all: index 12 gives 001010000000012. A 32-bit index has at most ten
    // digits, so it always fits, and the min keeps the subtraction from going below zero.
    std::string digits = std::to_string(index);
    return "00101" + std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits;
  }

  Draw draw_;
  std::vector<Datagram> out_;
  std::deque<Node> mobiles_;  // stable: the datagrams point at them
};

}  // namespace

// The start window is 3 seconds up to 1,500 sessions and 2 ms per session beyond that, so 10,000
// sessions start within 20 seconds.
Capture OperatorCapture(std::uint32_t seed, std::uint32_t sessions, FileFormat format) {
  OperatorBuilder builder(seed);
  // The sessions start over a window that grows with their number, a few
  // milliseconds apart on average, so that most of them are open at once.
  const std::int64_t window = std::max<std::int64_t>(3 * kSecond, std::int64_t{sessions} * 2 * kMillis);
  for (std::uint32_t index = 0; index < sessions; ++index) {
    // The first nine sessions take one kind each and start 250 ms apart, from 0 to 2 seconds,
    // without using a draw; any capture of nine or more therefore shows every kind. For later
    // sessions the kind is drawn before the start time, an order that must stay for seeds to keep
    // their meaning.
    const Kind kind = index < std::size(kKinds) ? kKinds[index] : builder.Random().PickKind();
    const std::int64_t start = index < std::size(kKinds) ? static_cast<std::int64_t>(index) * 250 * kMillis
                                                         : builder.Random().Between(0, window);
    builder.Add(kind, index, start);
  }
  return builder.Finish(format);
}

// A fixed seed and twelve sessions: the nine kinds once each and three drawn ones. Always pcap,
// whatever format is asked for.
Capture OperatorSample(FileFormat) { return OperatorCapture(1, 12, FileFormat::Pcap); }

}  // namespace qvgen
