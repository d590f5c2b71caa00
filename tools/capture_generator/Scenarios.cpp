#include "tools/capture_generator/Scenarios.h"

#include <pcap/dlt.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "tools/capture_generator/HostilePayloads.h"
#include "tools/capture_generator/Endpoints.h"
#include "tools/capture_generator/Messages.h"
#include "tools/capture_generator/OperatorCaptures.h"
#include "tools/capture_generator/OperatorSessions.h"
#include "tools/capture_generator/Packets.h"
#include "tools/capture_generator/ScenarioConstants.h"

namespace qvgen {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

constexpr std::uint16_t kForeignAgentRelayPort = 49200;

const Node kServingPdsn{Ipv4Address(198, 51, 100, 2), DocumentationIpv6(2, 0x02), 0x12};
const Node kMobileNode{Ipv4Address(192, 0, 2, 100), DocumentationIpv6(3, 0x64), 0x64};
const Node kSecondMobileNode{Ipv4Address(192, 0, 2, 101), DocumentationIpv6(3, 0x65), 0x65};
const Node kForeignAgent{Ipv4Address(203, 0, 113, 1), DocumentationIpv6(4, 0x01), 0x21};
const Node kHomeAgent{Ipv4Address(198, 51, 100, 50), DocumentationIpv6(2, 0x32), 0x32};

// The A11 session's identities: PCF session identifier (the GRE key), the
// IMSI of the ITU test network 001-01, and the BSID: SID 4001, NID 33,
// cell 693, sector 2.
constexpr std::uint32_t kPcfSessionId = 0x0000A4C1;
constexpr std::string_view kImsi = "001019876543210";
constexpr std::string_view kBsid = "0FA100212B52";

// 3GPP2 airlink attributes (vendor types of vendor 5535) and RADIUS types.
constexpr std::uint8_t kServingPcf = 9;
constexpr std::uint8_t kBsidAttribute = 10;
constexpr std::uint8_t kUserZone = 11;
constexpr std::uint8_t kForwardMuxOption = 12;
constexpr std::uint8_t kReverseMuxOption = 13;
constexpr std::uint8_t kServiceOption = 16;
constexpr std::uint8_t kForwardTrafficType = 17;
constexpr std::uint8_t kReverseTrafficType = 18;
constexpr std::uint8_t kFundamentalFrameSize = 19;
constexpr std::uint8_t kForwardFundamentalRc = 20;
constexpr std::uint8_t kReverseFundamentalRc = 21;
constexpr std::uint8_t kAirlinkQos = 39;
constexpr std::uint8_t kRadiusCallingStationId = 31;
constexpr std::uint8_t kRadiusSessionTime = 46;

// One datagram of a scenario, at its time since the capture's start.
struct Exchange {
  std::int64_t atMicroseconds;
  const Node* from;
  const Node* to;
  std::uint16_t sourcePort;
  std::uint16_t destinationPort;
  Bytes payload;
};

std::int64_t Seconds(double seconds) { return static_cast<std::int64_t>(seconds * kMicrosecondsPerSecond + 0.5); }

std::uint64_t IdentificationAt(std::int64_t atMicroseconds) {
  const std::int64_t total = kCaptureStart * kMicrosecondsPerSecond + atMicroseconds;
  return TimestampIdentification(total / kMicrosecondsPerSecond,
                                 static_cast<std::int32_t>(total % kMicrosecondsPerSecond));
}

// Deterministic challenge bytes: a linear congruential sequence per seed.
Bytes Challenge(std::uint32_t seed) {
  Bytes bytes;
  std::uint32_t state = seed * 2654435761u + 1;
  for (int index = 0; index < 16; ++index) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return bytes;
}

// --- The A11 session -------------------------------------------------------

Bytes SetupRecord() {
  ByteWriter records;
  AirlinkInteger(records, kAirlinkRecordType, kRecordConnectionSetup);
  AirlinkInteger(records, kPcfSessionIdAttribute, kPcfSessionId);
  AirlinkInteger(records, kSequenceNumber, 0);
  RadiusText(records, kRadiusCallingStationId, kImsi);
  AirlinkAddress(records, kServingPcf, kPcf.ipv4);
  AirlinkText(records, kBsidAttribute, kBsid);
  return records.Take();
}

Bytes ActiveStartRecord() {
  ByteWriter records;
  AirlinkInteger(records, kAirlinkRecordType, kRecordActiveStart);
  AirlinkInteger(records, kPcfSessionIdAttribute, kPcfSessionId);
  AirlinkInteger(records, kSequenceNumber, 1);
  AirlinkInteger(records, kUserZone, 16);
  AirlinkInteger(records, kForwardMuxOption, 1);
  AirlinkInteger(records, kReverseMuxOption, 1);
  AirlinkInteger(records, kServiceOption, 33);
  AirlinkInteger(records, kForwardTrafficType, 0);
  AirlinkInteger(records, kReverseTrafficType, 0);
  AirlinkInteger(records, kFundamentalFrameSize, 0);
  AirlinkInteger(records, kForwardFundamentalRc, 3);
  AirlinkInteger(records, kReverseFundamentalRc, 3);
  AirlinkInteger(records, kAirlinkQos, 0);
  return records.Take();
}

Bytes ActiveStopRecord() {
  ByteWriter records;
  AirlinkInteger(records, kAirlinkRecordType, kRecordActiveStop);
  AirlinkInteger(records, kPcfSessionIdAttribute, kPcfSessionId);
  AirlinkInteger(records, kSequenceNumber, 2);
  RadiusInteger(records, kRadiusSessionTime, 60);
  return records.Take();
}

// PCF to PDSN: T and G set (reverse tunnelling over GRE), home address
// 0.0.0.0, the PDSN as home agent, the PCF as care-of address.
Bytes A11Request(const Node& pdsn, std::uint16_t lifetime, std::int64_t at, const Bytes* accounting) {
  ByteWriter out;
  RegistrationRequest(out, {kFlagGreEncapsulation | kFlagReverseTunnelling, lifetime, 0, pdsn.ipv4, kPcf.ipv4,
                            IdentificationAt(at)});
  SessionSpecificExtension(out, kProtocolUnstructuredByteStream, kPcfSessionId, 1, kImsi);
  if (accounting != nullptr) AccountingExtension(out, *accounting);
  AuthenticationExtension(out, kExtensionMobileHome, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
  return out.Take();
}

Bytes A11Reply(std::uint8_t code, std::uint16_t lifetime, const Node& homeAgent, std::int64_t requestAt) {
  ByteWriter out;
  RegistrationReply(out, code, lifetime, 0, homeAgent.ipv4, IdentificationAt(requestAt));
  SessionSpecificExtension(out, kProtocolUnstructuredByteStream, kPcfSessionId, 1, kImsi);
  AuthenticationExtension(out, kExtensionMobileHome, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
  return out.Take();
}

std::vector<Exchange> A11Session() {
  const Bytes setup = SetupRecord();
  const Bytes activeStart = ActiveStartRecord();
  const Bytes activeStop = ActiveStopRecord();
  const std::int64_t firstTry = 0;
  const std::int64_t secondTry = Seconds(0.030);
  const std::int64_t start = Seconds(1.25);
  const std::int64_t stop = Seconds(61.25);
  const std::int64_t update = Seconds(75.0);
  const std::int64_t release = Seconds(75.02);

  ByteWriter updateMessage;
  RegistrationUpdate(updateMessage, 0, kServingPdsn.ipv4, IdentificationAt(update));
  SessionSpecificExtension(updateMessage, kProtocolUnstructuredByteStream, kPcfSessionId, 1, kImsi);
  AuthenticationExtension(updateMessage, kExtensionRegistrationUpdate, kA11Spi, Authenticator::PrefixSuffixMd5,
                          kPcfPdsnKey);
  ByteWriter acknowledge;
  RegistrationAcknowledge(acknowledge, 0, 0, kPcf.ipv4, IdentificationAt(update));
  SessionSpecificExtension(acknowledge, kProtocolUnstructuredByteStream, kPcfSessionId, 1, kImsi);
  AuthenticationExtension(acknowledge, kExtensionRegistrationUpdate, kA11Spi, Authenticator::PrefixSuffixMd5,
                          kPcfPdsnKey);

  // The first PDSN turns the session away with "unknown PDSN address" and
  // names the PDSN to use in its Home Agent field.
  return {
      {firstTry, &kPcf, &kFirstPdsn, kA11Port, kA11Port, A11Request(kFirstPdsn, 1800, firstTry, &setup)},
      {Seconds(0.012), &kFirstPdsn, &kPcf, kA11Port, kA11Port, A11Reply(136, 0, kServingPdsn, firstTry)},
      {secondTry, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Request(kServingPdsn, 1800, secondTry, &setup)},
      {Seconds(0.041), &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Reply(0, 1800, kServingPdsn, secondTry)},
      {start, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Request(kServingPdsn, 1800, start, &activeStart)},
      {Seconds(1.262), &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Reply(0, 1800, kServingPdsn, start)},
      {stop, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Request(kServingPdsn, 1800, stop, &activeStop)},
      {Seconds(61.261), &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Reply(0, 1800, kServingPdsn, stop)},
      {update, &kServingPdsn, &kPcf, kA11Port, kA11Port, updateMessage.Take()},
      {Seconds(75.004), &kPcf, &kServingPdsn, kA11Port, kA11Port, acknowledge.Take()},
      {release, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Request(kServingPdsn, 0, release, nullptr)},
      {Seconds(75.031), &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Reply(0, 0, kServingPdsn, release)},
  };
}

// --- The Mobile IP session -------------------------------------------------

struct MobileRequest {
  const Node* node;
  std::string_view nai;
  std::uint16_t lifetime;
  std::uint64_t identification;
  Bytes challenge;
};

// Mobile node to foreign agent: NAI, MN-HA authentication, the agent's
// challenge and the MN-AAA authentication over all of it.
Bytes MobileRegistrationRequest(const MobileRequest& request) {
  ByteWriter out;
  RegistrationRequest(out, {0, request.lifetime, request.node->ipv4, kHomeAgent.ipv4, kForeignAgent.ipv4,
                            request.identification});
  NaiExtension(out, request.nai);
  AuthenticationExtension(out, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
  ChallengeExtension(out, request.challenge);
  MnAaaExtension(out, kChapSpi, kMobileAaaKey, request.challenge);
  return out.Take();
}

// The foreign agent relays a request to the home agent with its own
// Foreign-Home authentication appended.
Bytes Relayed(const Bytes& message) {
  ByteWriter out;
  out.Append(message);
  AuthenticationExtension(out, kExtensionForeignHome, kForeignHomeSpi, Authenticator::HmacMd5, kForeignHomeKey);
  return out.Take();
}

// The home agent's reply up to its MN-HA authentication: what the foreign
// agent passes on to the mobile node.
Bytes HomeAgentReply(std::uint8_t code, std::uint16_t lifetime, const Node& node, std::string_view nai,
                     std::uint64_t identification) {
  ByteWriter out;
  RegistrationReply(out, code, lifetime, node.ipv4, kHomeAgent.ipv4, identification);
  NaiExtension(out, nai);
  AuthenticationExtension(out, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
  return out.Take();
}

// The foreign agent's reply to the mobile node carries a fresh challenge.
Bytes WithChallenge(const Bytes& message, const Bytes& challenge) {
  ByteWriter out;
  out.Append(message);
  ChallengeExtension(out, challenge);
  return out.Take();
}

std::vector<Exchange> MobileIpSession() {
  std::vector<Exchange> exchanges;
  const auto send = [&](std::int64_t at, const Node& from, const Node& to, std::uint16_t sourcePort,
                        std::uint16_t destinationPort, Bytes payload) {
    exchanges.push_back({at, &from, &to, sourcePort, destinationPort, std::move(payload)});
  };
  constexpr std::string_view kNai = "mn1@example.com";
  constexpr std::string_view kSecondNai = "mn2@example.com";

  // The mobile node's clock is 40 s behind: the home agent answers
  // "identification mismatch" with its own time in the high half, and the
  // mobile node tries again in step with it.
  const std::int64_t first = 0;
  const std::uint64_t skewed = IdentificationAt(first - Seconds(40));
  const Bytes firstRequest = MobileRegistrationRequest({&kMobileNode, kNai, 600, skewed, Challenge(1)});
  const std::uint64_t mismatch = (IdentificationAt(Seconds(0.010)) & 0xFFFFFFFF00000000u) | (skewed & 0xFFFFFFFFu);
  const Bytes denied = HomeAgentReply(133, 0, kMobileNode, kNai, mismatch);
  send(first, kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, firstRequest);
  send(Seconds(0.003), kForeignAgent, kHomeAgent, kForeignAgentRelayPort, kMobileIpPort, Relayed(firstRequest));
  send(Seconds(0.010), kHomeAgent, kForeignAgent, kMobileIpPort, kForeignAgentRelayPort, Relayed(denied));
  send(Seconds(0.012), kForeignAgent, kMobileNode, kMobileIpPort, kMobileNodePort, WithChallenge(denied, Challenge(2)));

  const std::int64_t retry = Seconds(0.2);
  const std::uint64_t retryId = IdentificationAt(retry);
  const Bytes secondRequest = MobileRegistrationRequest({&kMobileNode, kNai, 600, retryId, Challenge(2)});
  const Bytes accepted = HomeAgentReply(0, 600, kMobileNode, kNai, retryId);
  send(retry, kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, secondRequest);
  send(Seconds(0.203), kForeignAgent, kHomeAgent, kForeignAgentRelayPort, kMobileIpPort, Relayed(secondRequest));
  send(Seconds(0.211), kHomeAgent, kForeignAgent, kMobileIpPort, kForeignAgentRelayPort, Relayed(accepted));
  send(Seconds(0.213), kForeignAgent, kMobileNode, kMobileIpPort, kMobileNodePort, WithChallenge(accepted, Challenge(3)));

  // A second mobile node asks for more than the foreign agent allows; the
  // agent refuses by itself (69, requested lifetime too long) and states
  // its largest lifetime in the reply.
  const std::int64_t greedy = Seconds(5.0);
  const std::uint64_t greedyId = IdentificationAt(greedy);
  send(greedy, kSecondMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort,
       MobileRegistrationRequest({&kSecondMobileNode, kSecondNai, 65535, greedyId, Challenge(4)}));
  ByteWriter refusal;
  RegistrationReply(refusal, 69, 1800, kSecondMobileNode.ipv4, kHomeAgent.ipv4, greedyId);
  NaiExtension(refusal, kSecondNai);
  ChallengeExtension(refusal, Challenge(5));
  send(Seconds(5.002), kForeignAgent, kSecondMobileNode, kMobileIpPort, kMobileNodePort, refusal.Take());

  // Deregistration: lifetime 0.
  const std::int64_t leave = Seconds(300.0);
  const std::uint64_t leaveId = IdentificationAt(leave);
  const Bytes leaveRequest = MobileRegistrationRequest({&kMobileNode, kNai, 0, leaveId, Challenge(3)});
  const Bytes released = HomeAgentReply(0, 0, kMobileNode, kNai, leaveId);
  send(leave, kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, leaveRequest);
  send(Seconds(300.003), kForeignAgent, kHomeAgent, kForeignAgentRelayPort, kMobileIpPort, Relayed(leaveRequest));
  send(Seconds(300.010), kHomeAgent, kForeignAgent, kMobileIpPort, kForeignAgentRelayPort, Relayed(released));
  send(Seconds(300.012), kForeignAgent, kMobileNode, kMobileIpPort, kMobileNodePort, WithChallenge(released, Challenge(6)));
  return exchanges;
}

// --- Framing ---------------------------------------------------------------

enum class Network { Ipv4, Ipv6 };

Bytes Packet(const Exchange& exchange, Network network, std::uint16_t identification, const Ipv6Extras& extras = {}) {
  return network == Network::Ipv4
             ? UdpOverIpv4(*exchange.from, *exchange.to, exchange.sourcePort, exchange.destinationPort,
                           exchange.payload, identification)
             : UdpOverIpv6(*exchange.from, *exchange.to, exchange.sourcePort, exchange.destinationPort,
                           exchange.payload, extras);
}

CaptureFrame Framed(std::int64_t atMicroseconds, Bytes bytes) {
  const std::int64_t total = kCaptureStart * kMicrosecondsPerSecond + atMicroseconds;
  CaptureFrame frame;
  frame.seconds = total / kMicrosecondsPerSecond;
  frame.microseconds = static_cast<std::int32_t>(total % kMicrosecondsPerSecond);
  frame.wireLength = static_cast<std::uint32_t>(bytes.size());
  frame.bytes = std::move(bytes);
  return frame;
}

Capture Session(const std::vector<Exchange>& exchanges, Link link, Network network, FileFormat format,
                const Ipv6Extras& extras = {}) {
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DataLinkType(link);
  std::uint16_t identification = 0x3a00;
  for (const Exchange& exchange : exchanges) {
    const Bytes packet = Packet(exchange, network, identification++, extras);
    capture.frames.push_back(Framed(exchange.atMicroseconds, Frame(link, *exchange.from, *exchange.to, packet)));
  }
  return capture;
}

Capture A11SessionSample(FileFormat) { return Session(A11Session(), Link::Vlan, Network::Ipv4, FileFormat::Pcap); }

Capture A11SessionIpv6Sample(FileFormat) {
  return Session(A11Session(), Link::LinuxCookedV2, Network::Ipv6, FileFormat::Pcapng);
}

Capture MobileIpSessionSample(FileFormat) {
  Capture capture = Session(MobileIpSession(), Link::QinQ, Network::Ipv4, FileFormat::Pcapng);
  capture.settings.nanosecondTimestamps = true;
  return capture;
}

Capture MobileIpSessionIpv6Sample(FileFormat) {
  return Session(MobileIpSession(), Link::LinuxCooked, Network::Ipv6, FileFormat::Pcap, {true, true});
}

// The A11 session, then the Mobile IP session a second after its end, both
// over IPv4 on Ethernet: the traffic that --frames repeats for the
// end-to-end benchmark.
Capture SessionsCapture(FileFormat format) {
  std::vector<Exchange> exchanges = A11Session();
  const std::int64_t mobileIpStart = exchanges.back().atMicroseconds + Seconds(1);
  for (Exchange exchange : MobileIpSession()) {
    exchange.atMicroseconds += mobileIpStart;
    exchanges.push_back(std::move(exchange));
  }
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// A11 traffic heavy in accounting: requests each carrying a Session Specific
// Extension, seven airlink records (a connection setup, then three active
// starts and stops) and authentication, each answered by an accepting reply.
// The traffic that --frames repeats for the accounting end-to-end benchmark.
Capture AccountingCapture(FileFormat format) {
  Bytes records = SetupRecord();
  for (int pair = 0; pair < 3; ++pair) {
    for (const Bytes& record : {ActiveStartRecord(), ActiveStopRecord()}) {
      records.insert(records.end(), record.begin(), record.end());
    }
  }
  std::vector<Exchange> exchanges;
  for (int request = 0; request < 8; ++request) {
    const std::int64_t at = Seconds(0.1 * request);
    exchanges.push_back({at, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Request(kServingPdsn, 1800, at, &records)});
    exchanges.push_back({at + Seconds(0.012), &kServingPdsn, &kPcf, kA11Port, kA11Port,
                         A11Reply(0, 1800, kServingPdsn, at)});
  }
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// A Mobile IP request of `size` bytes, all but its fixed part extensions of
// two bytes (Encapsulating Delivery Style, no data), each of which the
// analyzer reports as an attribute.
Bytes RequestOfEmptyExtensions(std::size_t size) {
  constexpr std::uint8_t kEncapsulatingDeliveryStyle = 130;
  ByteWriter request;
  RegistrationRequest(request, {0, 600, kMobileNode.ipv4, kHomeAgent.ipv4, kForeignAgent.ipv4, IdentificationAt(0)});
  while (request.View().size() + 2 <= size) ShortExtension(request, kEncapsulatingDeliveryStyle, {});
  return request.Take();
}

// Frames whose output dwarfs their size, between the frames of the A11
// session: after each, a request of the largest UDP payload over IPv4 and
// four of 2,000 bytes. The traffic that bounds what decoding on many
// threads may hold in memory.
Capture LargePayloadsCapture(FileFormat format) {
  const Bytes largest = RequestOfEmptyExtensions(65535 - 20 - 8);
  const Bytes large = RequestOfEmptyExtensions(2000);
  std::vector<Exchange> exchanges;
  std::int64_t at = 0;
  const auto add = [&](const Node& from, const Node& to, std::uint16_t sourcePort, std::uint16_t destinationPort,
                       const Bytes& payload) {
    exchanges.push_back({at, &from, &to, sourcePort, destinationPort, payload});
    at += Seconds(0.001);
  };
  for (const Exchange& a11 : A11Session()) {
    add(*a11.from, *a11.to, a11.sourcePort, a11.destinationPort, a11.payload);
    add(kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, largest);
    for (int copy = 0; copy < 4; ++copy) add(kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, large);
  }
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// Every class of broken message the decoders guard against, one a frame.
Capture HostileSample(FileFormat) {
  std::vector<Exchange> exchanges;
  std::int64_t at = 0;
  for (HostilePayload& hostile : HostilePayloads()) {
    const std::uint16_t port = hostile.a11 ? kA11Port : kMobileIpPort;
    exchanges.push_back({at, &kPcf, &kServingPdsn, port, port, std::move(hostile.payload)});
    at += Seconds(0.001);
  }
  return Session(exchanges, Link::Ethernet, Network::Ipv4, FileFormat::Pcap);
}

// The first request of each session, the A11 one over IPv4 and the Mobile
// IP one over IPv6, framed for one link type: decoded alike on every link.
template <Link kLink>
Capture LinkTypeCapture(FileFormat format) {
  const std::vector<Exchange> a11 = A11Session();
  const std::vector<Exchange> mobileIp = MobileIpSession();
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DataLinkType(kLink);
  capture.settings.nanosecondTimestamps = true;
  capture.frames.push_back(Framed(0, Frame(kLink, kPcf, kFirstPdsn, Packet(a11.front(), Network::Ipv4, 1))));
  capture.frames.push_back(
      Framed(Seconds(0.5), Frame(kLink, kMobileNode, kForeignAgent, Packet(mobileIp.front(), Network::Ipv6, 2))));
  return capture;
}

// Frames the analyzer must skip or decode in part, among frames it decodes.
Capture MixedCapture(FileFormat format) {
  const std::vector<Exchange> a11 = A11Session();
  const std::vector<Exchange> mobileIp = MobileIpSession();
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DLT_EN10MB;
  std::int64_t at = 0;
  const auto add = [&](const Node& from, const Node& to, Bytes packet) {
    at += Seconds(0.001);
    capture.frames.push_back(Framed(at, Frame(Link::Ethernet, from, to, packet)));
  };
  const auto addEthernet = [&](Bytes frame) {
    at += Seconds(0.001);
    capture.frames.push_back(Framed(at, std::move(frame)));
  };

  // 1: ARP who-has, not IP at all.
  ByteWriter arp;
  arp.U16(0xFFFF).U32(0xFFFFFFFF).U16(0x0200).U32(0x5E00000A).U16(0x0806);
  arp.U16(1).U16(0x0800).U8(6).U8(4).U16(1).U16(0x0200).U32(0x5E00000A).U32(kPcf.ipv4).Zeros(6).U32(kServingPdsn.ipv4);
  addEthernet(arp.Take());
  // 2: ICMP echo request (type 8 where the UDP source port would be); 3: a
  // TCP segment to port 699.
  Bytes icmp = UdpOverIpv4(kPcf, kServingPdsn, 0x0800, 0, {}, 7);
  icmp[9] = 1;
  add(kPcf, kServingPdsn, icmp);
  Bytes tcp = UdpOverIpv4(kPcf, kServingPdsn, 40000, kA11Port, Bytes(12, 0), 8);
  tcp[9] = 6;
  add(kPcf, kServingPdsn, tcp);
  // 4: DNS, a port the plug-in does not bind.
  add(kPcf, kServingPdsn, UdpOverIpv4(kPcf, kServingPdsn, 53, 53, Bytes{0x12, 0x34, 0x01, 0x00}, 9));
  // 5: an A11 request from port 699 to an ephemeral port: bound by its source.
  add(kPcf, kServingPdsn, UdpOverIpv4(kPcf, kServingPdsn, kA11Port, 51000, a11.front().payload, 10));
  // 6: an empty datagram to port 434.
  add(kMobileNode, kForeignAgent, UdpOverIpv4(kMobileNode, kForeignAgent, kMobileNodePort, kMobileIpPort, {}, 11));
  // 7, 8: an A11 request in two IPv4 fragments.
  for (Bytes& fragment : FragmentIpv4(Packet(a11.front(), Network::Ipv4, 12), 64)) add(kPcf, kFirstPdsn, fragment);
  // 9, 10: a Mobile IP request in two IPv6 fragments.
  for (Bytes& fragment : FragmentIpv6(Packet(mobileIp.front(), Network::Ipv6, 0), 48, 0x1234)) {
    add(kMobileNode, kForeignAgent, fragment);
  }
  // 11: cut short by the capture inside the UDP header.
  Bytes whole = Frame(Link::Ethernet, kPcf, kServingPdsn, Packet(a11[2], Network::Ipv4, 13));
  CaptureFrame cut = Framed(at += Seconds(0.001), Bytes(whole.begin(), whole.begin() + 14 + 20 + 4));
  cut.wireLength = static_cast<std::uint32_t>(whole.size());
  capture.frames.push_back(std::move(cut));
  // 12: an IPv4 header length of 12 bytes, below the minimum of 20.
  Bytes malformed = Packet(a11[2], Network::Ipv4, 14);
  malformed[0] = 0x43;
  add(kPcf, kServingPdsn, malformed);
  // 13: a complete Mobile IP request.
  add(kMobileNode, kForeignAgent, Packet(mobileIp.front(), Network::Ipv4, 15));
  // 14: IPv6 carrying ESP, not UDP.
  Bytes esp = Packet(mobileIp.front(), Network::Ipv6, 0);
  esp[6] = 50;
  add(kMobileNode, kForeignAgent, esp);
  return capture;
}

// One A11 session registered a hundred times, a minute apart, and still
// open at the end: every tenth Request sent twice more, a second apart,
// and answered 4 ms after its last copy; every other one answered in 5 ms.
// More transactions than a session keeps, some retransmitted, and answers
// of milliseconds beside answers of seconds.
Capture ReregistrationsCapture(FileFormat format) {
  constexpr int kRegistrations = 100;
  constexpr int kEveryRetransmitted = 10;
  std::vector<Exchange> exchanges;
  for (int index = 0; index < kRegistrations; ++index) {
    const std::int64_t at = Seconds(60.0 * index);
    const Bytes request = A11Request(kServingPdsn, 1800, at, nullptr);
    exchanges.push_back({at, &kPcf, &kServingPdsn, kA11Port, kA11Port, request});
    std::int64_t answeredAt = at + Seconds(0.005);
    if (index % kEveryRetransmitted == kEveryRetransmitted / 2) {
      for (const double copy : {1.0, 2.0}) {
        exchanges.push_back({at + Seconds(copy), &kPcf, &kServingPdsn, kA11Port, kA11Port, request});
      }
      answeredAt = at + Seconds(2.004);
    }
    exchanges.push_back({answeredAt, &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Reply(0, 1800, kServingPdsn, at)});
  }
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// Texts from the wire holding terminal control bytes, a backslash, a quote
// and bytes above 0x7F: in the NAI of a Mobile IP request and in the MSID
// of an A11 accounting record.
Capture EscapesCapture(FileFormat format) {
  constexpr std::string_view kHostileNai = "mn\x1b[2J\x07\\x41\"q\"\r\xe9\x9b\xff@example.com";
  ByteWriter request;
  RegistrationRequest(request, {0, 600, kMobileNode.ipv4, kHomeAgent.ipv4, kForeignAgent.ipv4, IdentificationAt(0)});
  NaiExtension(request, kHostileNai);
  ByteWriter records;
  RadiusText(records, kRadiusCallingStationId, "0010\x1b]0;owned\x07");
  ByteWriter a11;
  RegistrationRequest(a11, {kFlagGreEncapsulation | kFlagReverseTunnelling, 1800, 0, kServingPdsn.ipv4, kPcf.ipv4,
                            IdentificationAt(Seconds(1))});
  AccountingExtension(a11, records.View());

  const std::vector<Exchange> exchanges = {
      {0, &kMobileNode, &kForeignAgent, kMobileNodePort, kMobileIpPort, request.Take()},
      {Seconds(1), &kPcf, &kServingPdsn, kA11Port, kA11Port, a11.Take()},
  };
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// A Mobile IP request whose NAI holds line feeds, tabs and the text of a
// frame header, a reply and an attribute line, followed by the real reply:
// the analyzer's output must not show the NAI's lines as frames of their
// own or as lines of the host.
Capture ForgedFramesCapture(FileFormat format) {
  constexpr std::string_view kForgingNai =
      "mn1@example.com\n"
      "\n"
      "Frame 2  2023-11-14T22:13:21.000000Z  198.51.100.50:434 -> 192.0.2.100:49152  20 bytes\n"
      "*** Mobile IP Frame ***\n"
      "Registration Reply\n"
      "Status:\tRegistration Accepted \n"
      "  ATTR_ID_MIP_REG_REPLY_CODE = 0  [AddUInt8]\n"
      "\tHome Agent: 198.51.100.50";
  ByteWriter request;
  RegistrationRequest(request, {0, 600, kMobileNode.ipv4, kHomeAgent.ipv4, kForeignAgent.ipv4, IdentificationAt(0)});
  NaiExtension(request, kForgingNai);
  ByteWriter reply;
  RegistrationReply(reply, 0, 600, kMobileNode.ipv4, kHomeAgent.ipv4, IdentificationAt(0));

  const std::vector<Exchange> exchanges = {
      {0, &kMobileNode, &kHomeAgent, kMobileNodePort, kMobileIpPort, request.Take()},
      {Seconds(1), &kHomeAgent, &kMobileNode, kMobileIpPort, kMobileNodePort, reply.Take()},
  };
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// The start of the A11 session captured with a 96-byte snapshot length.
Capture SnapshotLengthCapture(FileFormat format) {
  std::vector<Exchange> exchanges = A11Session();
  exchanges.resize(2);
  Capture capture = Session(exchanges, Link::Vlan, Network::Ipv4, format);
  capture.settings.snapshotLength = 96;
  for (CaptureFrame& frame : capture.frames) frame.bytes.resize(96);
  return capture;
}

// UDP lengths that disagree with what the IP header leaves for UDP: over
// IPv4 ten bytes more than the packet holds, then ten bytes fewer (ten
// bytes follow the datagram inside the packet); over IPv6 four fewer.
Capture UdpLengthsCapture(FileFormat format) {
  const Exchange request = A11Session().front();
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DLT_EN10MB;
  const auto addTo = [](Bytes& packet, std::size_t offset, int change) {
    const int value = (packet[offset] << 8 | packet[offset + 1]) + change;
    packet[offset] = static_cast<std::uint8_t>(value >> 8);
    packet[offset + 1] = static_cast<std::uint8_t>(value);
  };
  constexpr std::size_t kIpv4TotalLength = 2;
  constexpr std::size_t kIpv4UdpLength = 20 + 4;
  constexpr std::size_t kIpv6UdpLength = 40 + 4;
  Bytes longer = Packet(request, Network::Ipv4, 1);
  addTo(longer, kIpv4UdpLength, 10);
  Bytes shorter = Packet(request, Network::Ipv4, 2);
  shorter.insert(shorter.end(), 10, 0);
  addTo(shorter, kIpv4TotalLength, 10);
  Bytes ipv6 = Packet(request, Network::Ipv6, 0);
  addTo(ipv6, kIpv6UdpLength, -4);
  std::int64_t at = 0;
  for (const Bytes& packet : {longer, shorter, ipv6}) {
    capture.frames.push_back(Framed(at, Frame(Link::Ethernet, *request.from, *request.to, packet)));
    at += Seconds(0.001);
  }
  return capture;
}

// An A11 Request or Reply of session `psi` whose Session Specific
// Extension carries `msid` as it is.
Bytes A11Message(bool request, std::uint32_t psi, std::span<const std::uint8_t> msid, std::uint16_t lifetime,
                 std::int64_t requestAt) {
  ByteWriter out;
  if (request) {
    RegistrationRequest(out, {kFlagGreEncapsulation | kFlagReverseTunnelling, lifetime, 0, kServingPdsn.ipv4, kPcf.ipv4,
                              IdentificationAt(requestAt)});
  } else {
    RegistrationReply(out, 0, lifetime, 0, kServingPdsn.ipv4, IdentificationAt(requestAt));
  }
  SessionSpecificExtension(out, kProtocolUnstructuredByteStream, psi, 1, msid);
  AuthenticationExtension(out, kExtensionMobileHome, kA11Spi, Authenticator::PrefixSuffixMd5, kPcfPdsnKey);
  return out.Take();
}

// Sessions that name no subscriber: an A11 session whose MSID is all 0xFF
// (30 digits, more than an IMSI's number holds, so none is reported) and a
// Mobile IP binding with an empty NAI and home address 0.0.0.0.
Capture NoSubscriberCapture(FileFormat format) {
  const Bytes msid(8, 0xFF);
  constexpr std::uint32_t kPsi = 0x2001;
  const std::int64_t binding = Seconds(1.0);
  ByteWriter request;
  RegistrationRequest(request, {0, 600, 0, kHomeAgent.ipv4, kForeignAgent.ipv4, IdentificationAt(binding)});
  NaiExtension(request, "");
  AuthenticationExtension(request, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
  ByteWriter reply;
  RegistrationReply(reply, 0, 600, 0, kHomeAgent.ipv4, IdentificationAt(binding));
  NaiExtension(reply, "");
  AuthenticationExtension(reply, kExtensionMobileHome, kMobileHomeSpi, Authenticator::HmacMd5, kMobileHomeKey);
  const std::vector<Exchange> exchanges = {
      {0, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Message(true, kPsi, msid, 1800, 0)},
      {Seconds(0.010), &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Message(false, kPsi, msid, 1800, 0)},
      {binding, &kForeignAgent, &kHomeAgent, kForeignAgentRelayPort, kMobileIpPort, request.Take()},
      {binding + Seconds(0.008), &kHomeAgent, &kForeignAgent, kMobileIpPort, kForeignAgentRelayPort, reply.Take()},
  };
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// Answers that come late or appear to: session 1 (PSI 0x1001, an IMSI of
// 12 digits) is set up, then re-registered three times: answered 10 s
// later, another session's frames at +7 s between; from a Request stamped
// 100,000 s early; by a Reply stamped 100,000 s early; then released.
// Session 2 (PSI 0x1002) is set up between and stays open.
Capture AnswerTimesCapture(FileFormat format) {
  const Bytes first = BcdIdentity("001019876543");
  const Bytes second = BcdIdentity("001019876543211");
  constexpr std::uint32_t kFirstPsi = 0x1001;
  constexpr std::uint32_t kSecondPsi = 0x1002;
  constexpr std::int64_t kEarly = 100000 * kMicrosecondsPerSecond;
  std::vector<Exchange> exchanges;
  const auto exchange = [&](std::int64_t requestAt, std::int64_t replyAt, std::uint32_t psi, const Bytes& msid,
                            std::uint16_t lifetime) {
    exchanges.push_back({requestAt, &kPcf, &kServingPdsn, kA11Port, kA11Port, A11Message(true, psi, msid, lifetime, requestAt)});
    exchanges.push_back({replyAt, &kServingPdsn, &kPcf, kA11Port, kA11Port, A11Message(false, psi, msid, lifetime, requestAt)});
  };
  exchange(0, Seconds(0.010), kFirstPsi, first, 1800);
  exchanges.push_back({Seconds(100), &kPcf, &kServingPdsn, kA11Port, kA11Port,
                       A11Message(true, kFirstPsi, first, 1800, Seconds(100))});
  exchange(Seconds(107), Seconds(107.008), kSecondPsi, second, 1800);
  exchanges.push_back({Seconds(110), &kServingPdsn, &kPcf, kA11Port, kA11Port,
                       A11Message(false, kFirstPsi, first, 1800, Seconds(100))});
  exchange(Seconds(200) - kEarly, Seconds(200.011), kFirstPsi, first, 1800);
  exchange(Seconds(300), Seconds(300) - kEarly, kFirstPsi, first, 1800);
  exchange(Seconds(400), Seconds(400.005), kFirstPsi, first, 0);
  return Session(exchanges, Link::Ethernet, Network::Ipv4, format);
}

// A link type the analyzer does not read.
Capture UnsupportedLinkCapture(FileFormat format) {
  Capture capture;
  capture.settings.format = format;
  capture.settings.dataLinkType = DLT_USER0;
  capture.frames.push_back(Framed(0, Bytes{1, 2, 3, 4}));
  return capture;
}

constexpr NamedCapture kCaptures[] = {
    {"a11-session", "a11-session.pcap", "A11 session, IPv4 over Ethernet with an 802.1Q tag (pcap)", A11SessionSample},
    {"a11-session-ipv6", "a11-session-ipv6.pcapng", "A11 session, IPv6 on Linux cooked capture v2 (pcapng)",
     A11SessionIpv6Sample},
    {"mip-session", "mip-session.pcapng",
     "Mobile IP session with NAI and challenges, IPv4 over QinQ Ethernet (pcapng, nanoseconds)", MobileIpSessionSample},
    {"mip-session-ipv6", "mip-session-ipv6.pcap",
     "Mobile IP session over IPv6 with extension headers on Linux cooked capture (pcap)", MobileIpSessionIpv6Sample},
    {"operator-sessions", "operator-sessions.pcap",
     "an operator's A11 sessions and Mobile IP bindings of every kind, seed 1, IPv4 over Ethernet (pcap)",
     OperatorSample},
    {"hostile", "hostile.pcap", "every class of broken message the decoders guard against, one a frame (pcap)",
     HostileSample},
    {"link-ethernet", nullptr, "two requests on Ethernet", LinkTypeCapture<Link::Ethernet>},
    {"link-vlan", nullptr, "two requests on Ethernet with an 802.1Q tag", LinkTypeCapture<Link::Vlan>},
    {"link-qinq", nullptr, "two requests on Ethernet with 802.1ad and 802.1Q tags", LinkTypeCapture<Link::QinQ>},
    {"link-sll", nullptr, "two requests on Linux cooked capture", LinkTypeCapture<Link::LinuxCooked>},
    {"link-sll2", nullptr, "two requests on Linux cooked capture v2", LinkTypeCapture<Link::LinuxCookedV2>},
    {"link-raw", nullptr, "two requests as raw IP", LinkTypeCapture<Link::RawIp>},
    {"link-null", nullptr, "two requests on BSD loopback", LinkTypeCapture<Link::BsdLoopback>},
    {"link-loop", nullptr, "two requests on OpenBSD loopback", LinkTypeCapture<Link::OpenBsdLoopback>},
    {"mixed", nullptr, "frames to skip among frames to decode", MixedCapture},
    {"sessions", nullptr, "the A11 session, then the Mobile IP session, IPv4 over Ethernet", SessionsCapture},
    {"accounting", nullptr, "A11 requests with seven airlink records each, and their replies, IPv4 over Ethernet",
     AccountingCapture},
    {"large-payloads", nullptr, "Mobile IP requests of 65,507 and 2,000 bytes of two-byte extensions among A11 frames",
     LargePayloadsCapture},
    {"escapes", nullptr, "texts holding terminal control bytes", EscapesCapture},
    {"reregistrations", nullptr, "an A11 session registered 100 times, every tenth Request sent again twice",
     ReregistrationsCapture},
    {"forged-frames", nullptr, "an NAI holding the text of a frame header, a reply and an attribute line",
     ForgedFramesCapture},
    {"snaplen", nullptr, "A11 frames cut by a 96-byte snapshot length", SnapshotLengthCapture},
    {"udp-lengths", nullptr, "UDP lengths that disagree with the IP headers' lengths", UdpLengthsCapture},
    {"unsupported-link", nullptr, "a link type the analyzer does not read", UnsupportedLinkCapture},
    {"no-subscriber", nullptr, "an A11 session whose MSID is all 0xFF and a Mobile IP binding with an empty NAI",
     NoSubscriberCapture},
    {"answer-times", nullptr, "A11 answers 10 s late, from a Request and by a Reply stamped 100,000 s early",
     AnswerTimesCapture},
    {"rotated-1", nullptr, "the sessions capture's first third, on Ethernet", RotatedPart<1>},
    {"rotated-2", nullptr, "the sessions capture's second third, as raw IP", RotatedPart<2>},
    {"rotated-3", nullptr, "the sessions capture's last third, on Linux cooked capture", RotatedPart<3>},
    {"other-ports", nullptr, "the sessions capture with A11 on port 6990 and Mobile IP on 4340", OtherPortsCapture},
    {"mixed-links", nullptr, "the sessions capture from three interfaces of three link types (pcapng)",
     MixedLinksCapture},
    {"tunnel-gre", nullptr, "the sessions capture through GRE", TunnelCapture<TunnelCase::Gre>},
    {"tunnel-gre-options", nullptr, "the sessions capture through GRE with checksum, key and sequence number", TunnelCapture<TunnelCase::GreWithChecksumKeyAndSequence>},
    {"tunnel-gre-ethernet", nullptr, "the sessions capture through GRE bridging Ethernet (0x6558)", TunnelCapture<TunnelCase::GreBridgedEthernet>},
    {"tunnel-erspan1", nullptr, "the sessions capture mirrored through ERSPAN type I", TunnelCapture<TunnelCase::ErspanTypeI>},
    {"tunnel-erspan2", nullptr, "the sessions capture mirrored through ERSPAN type II", TunnelCapture<TunnelCase::ErspanTypeII>},
    {"tunnel-erspan3", nullptr, "the sessions capture mirrored through ERSPAN type III with its subheader", TunnelCapture<TunnelCase::ErspanTypeIII>},
    {"tunnel-ipip", nullptr, "the sessions capture through IPv4 in IPv4", TunnelCapture<TunnelCase::Ipv4InIpv4>},
    {"tunnel-6in4", nullptr, "the sessions capture over IPv6 through IPv6 in IPv4", TunnelCapture<TunnelCase::Ipv6InIpv4>},
    {"tunnel-4in6", nullptr, "the sessions capture through IPv4 in IPv6", TunnelCapture<TunnelCase::Ipv4InIpv6>},
    {"tunnel-6in6", nullptr, "the sessions capture over IPv6 through IPv6 in IPv6", TunnelCapture<TunnelCase::Ipv6InIpv6>},
    {"tunnel-mpls", nullptr, "the sessions capture under a two-label MPLS stack", TunnelCapture<TunnelCase::Mpls>},
    {"tunnel-vxlan", nullptr, "the sessions capture through VXLAN", TunnelCapture<TunnelCase::Vxlan>},
    {"tunnel-pppoe", nullptr, "the sessions capture in PPPoE sessions", TunnelCapture<TunnelCase::Pppoe>},
    {"tunnel-sll-vlan", nullptr, "the sessions capture on Linux cooked capture with an 802.1Q tag", TunnelCapture<TunnelCase::VlanInLinuxCooked>},
    {"tunnel-nested", nullptr, "the sessions capture through VXLAN in MPLS in GRE", TunnelCapture<TunnelCase::Nested>},
    {"fragments-in-order", nullptr, "the sessions capture in IPv4 fragments of 48 bytes, in order", FragmentCapture<FragmentCase::Ipv4InOrder>},
    {"fragments-reversed", nullptr, "the sessions capture in IPv4 fragments, last first", FragmentCapture<FragmentCase::Ipv4Reversed>},
    {"fragments-overlapping", nullptr, "the sessions capture in IPv4 fragments sent again overlapping, and duplicates", FragmentCapture<FragmentCase::Ipv4Overlapping>},
    {"fragments-missing", nullptr, "the sessions capture in IPv4 fragments, every other datagram missing one", FragmentCapture<FragmentCase::Ipv4Missing>},
    {"fragments-ipv6", nullptr, "the sessions capture over IPv6 in fragments of 48 bytes, in order", FragmentCapture<FragmentCase::Ipv6InOrder>},
    {"fragments-ipv6-reversed", nullptr, "the sessions capture over IPv6 in fragments, last first", FragmentCapture<FragmentCase::Ipv6Reversed>},
    {"fragments-ipv6-overlapping", nullptr, "the sessions capture over IPv6 in fragments, every other datagram overlapping", FragmentCapture<FragmentCase::Ipv6Overlapping>},
    {"fragments-unfinished", nullptr, "2,000 first fragments of datagrams that never complete", FragmentCapture<FragmentCase::Unfinished>},
};

}  // namespace

std::span<const NamedCapture> Captures() { return kCaptures; }

const NamedCapture* FindCapture(const std::string& name) {
  for (const NamedCapture& capture : kCaptures) {
    if (name == capture.name) return &capture;
  }
  return nullptr;
}

}  // namespace qvgen
