#include "tools/capture_generator/RandomCapture.h"

#include <pcap/dlt.h>

#include <random>
#include <span>
#include <string>

#include "tools/capture_generator/Messages.h"
#include "tools/capture_generator/Endpoints.h"
#include "tools/capture_generator/Packets.h"

namespace qvgen {

namespace {

constexpr std::int32_t kMicrosecondsPerFrame = 1000;

// Clients send to the server from an ephemeral port.
const Node& kClient = kPcf;
const Node& kServer = kFirstPdsn;

// std::mt19937 is defined to the bit, unlike the standard distributions,
// so the same seed gives the same capture with every library.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}

  std::uint32_t Word() { return static_cast<std::uint32_t>(engine_()); }
  std::uint64_t DoubleWord() { return std::uint64_t{Word()} << 32 | Word(); }
  // The slight bias of the remainder does not matter here.
  unsigned Below(std::size_t bound) { return static_cast<unsigned>(Word() % bound); }
  unsigned Between(unsigned low, unsigned high) { return low + Below(high - low + 1); }
  template <typename T>
  const T& Pick(std::span<const T> choices) {
    return choices[Below(choices.size())];
  }
  Bytes Octets(std::size_t count) {
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(Word());
    return bytes;
  }
  std::string Characters(std::size_t count, std::string_view alphabet) {
    std::string text(count, ' ');
    for (char& character : text) character = alphabet[Below(alphabet.size())];
    return text;
  }

 private:
  std::mt19937 engine_;
};

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHexDigits = "0123456789ABCDEFabcdef";
constexpr std::string_view kNaiCharacters = "abcdefghijklmnopqrstuvwxyz0123456789.-_";

// --- Accounting records ---------------------------------------------------

enum class ValueKind { Integer, Address, Bsid, Digits };

struct RecordKind {
  std::uint8_t radiusType;
  std::uint8_t vendorType;  // of a 3GPP2 vendor-specific attribute; 0 for a standard one
  ValueKind value;
};

constexpr std::uint8_t kRadiusVendorSpecific = 26;

// Every airlink attribute the plug-in knows.
constexpr RecordKind kRecordKinds[] = {
    {kRadiusVendorSpecific, 9, ValueKind::Address},  {kRadiusVendorSpecific, 10, ValueKind::Bsid},
    {kRadiusVendorSpecific, 11, ValueKind::Integer}, {kRadiusVendorSpecific, 12, ValueKind::Integer},
    {kRadiusVendorSpecific, 13, ValueKind::Integer}, {kRadiusVendorSpecific, 14, ValueKind::Integer},
    {kRadiusVendorSpecific, 15, ValueKind::Integer}, {kRadiusVendorSpecific, 16, ValueKind::Integer},
    {kRadiusVendorSpecific, 17, ValueKind::Integer}, {kRadiusVendorSpecific, 18, ValueKind::Integer},
    {kRadiusVendorSpecific, 19, ValueKind::Integer}, {kRadiusVendorSpecific, 20, ValueKind::Integer},
    {kRadiusVendorSpecific, 21, ValueKind::Integer}, {kRadiusVendorSpecific, 31, ValueKind::Integer},
    {kRadiusVendorSpecific, 32, ValueKind::Integer}, {kRadiusVendorSpecific, 39, ValueKind::Integer},
    {kRadiusVendorSpecific, 40, ValueKind::Integer}, {kRadiusVendorSpecific, 41, ValueKind::Integer},
    {kRadiusVendorSpecific, 42, ValueKind::Integer}, {kRadiusVendorSpecific, 45, ValueKind::Integer},
    {31, 0, ValueKind::Digits},                      {46, 0, ValueKind::Integer},
};

void Record(ByteWriter& out, Random& random, const RecordKind& kind) {
  const bool vendorSpecific = kind.radiusType == kRadiusVendorSpecific;
  switch (kind.value) {
    case ValueKind::Integer:
      if (vendorSpecific) AirlinkInteger(out, kind.vendorType, random.Word());
      else RadiusInteger(out, kind.radiusType, random.Word());
      break;
    case ValueKind::Address: AirlinkAddress(out, kind.vendorType, random.Word()); break;
    case ValueKind::Bsid: AirlinkText(out, kind.vendorType, random.Characters(12, kHexDigits)); break;
    case ValueKind::Digits: RadiusText(out, kind.radiusType, random.Characters(15, kDigits)); break;
  }
}

// --- Extensions ------------------------------------------------------------

constexpr std::uint8_t kApplicationMobilityEvent = 2;
constexpr std::uint8_t kApplicationDataAvailable = 3;
constexpr std::uint8_t kApplicationAccessNetworkIdentifiers = 4;
constexpr std::uint8_t kApplicationSubtypeFirst = 1;
constexpr std::uint8_t kSubtypeMnAaa = 1;
constexpr std::size_t kMd5Bytes = 16;

// An MD5 digest mostly; now and then another size, an empty one included.
constexpr std::size_t kAuthenticatorSizes[] = {kMd5Bytes, kMd5Bytes, kMd5Bytes, 20, 12, 4, 0};
constexpr std::uint16_t kSessionProtocols[] = {kProtocolUnstructuredByteStream, kProtocolPpp};
// UDP tunnelling of IP in IP, GRE and minimal encapsulation (RFC 3519).
constexpr std::uint8_t kUdpTunnelEncapsulations[] = {4, 47, 55};

void Authentication(ByteWriter& out, Random& random, std::uint8_t type) {
  AuthenticationExtension(out, type, random.Word(), random.Octets(random.Pick<std::size_t>(kAuthenticatorSizes)));
}

void MnAaaAuthentication(ByteWriter& out, Random& random, std::uint8_t) {
  GeneralizedAuthenticationExtension(out, kSubtypeMnAaa, random.Word(), random.Octets(kMd5Bytes));
}

void Accounting(ByteWriter& out, Random& random, std::uint8_t) {
  ByteWriter records;
  for (unsigned count = random.Between(1, 6); count > 0; --count) {
    Record(records, random, random.Pick<RecordKind>(kRecordKinds));
  }
  AccountingExtension(out, records.View());
}

void MobilityEvent(ByteWriter& out, Random&, std::uint8_t) {
  VendorSpecificExtension(out, kApplicationMobilityEvent, kApplicationSubtypeFirst, {});
}

void DataAvailable(ByteWriter& out, Random&, std::uint8_t) {
  VendorSpecificExtension(out, kApplicationDataAvailable, kApplicationSubtypeFirst, {});
}

// The previous and the current access network identifier, each SID (16
// bits), NID (16 bits) and packet zone (8 bits), in either vendor-specific
// extension.
constexpr std::size_t kAccessNetworkIdentifiersBytes = 2 * 5;

void AccessNetworkIdentifiers(ByteWriter& out, Random& random, std::uint8_t) {
  VendorSpecificExtension(out, kApplicationAccessNetworkIdentifiers, kApplicationSubtypeFirst,
                          random.Octets(kAccessNetworkIdentifiersBytes));
}

void NormalAccessNetworkIdentifiers(ByteWriter& out, Random& random, std::uint8_t) {
  NormalVendorSpecificExtension(out, kApplicationAccessNetworkIdentifiers, kApplicationSubtypeFirst,
                                random.Octets(kAccessNetworkIdentifiersBytes));
}

void SessionSpecific(ByteWriter& out, Random& random, std::uint8_t) {
  const std::uint16_t protocol = random.Pick<std::uint16_t>(kSessionProtocols);
  const std::uint32_t key = random.Word();
  const auto sessionReference = static_cast<std::uint16_t>(random.Word());
  SessionSpecificExtension(out, protocol, key, sessionReference, random.Characters(random.Between(10, 15), kDigits));
}

// The GRE Key Extension (RFC 5845): two reserved bytes, the key.
void GreKey(ByteWriter& out, Random& random, std::uint8_t type) {
  ByteWriter data;
  data.U16(0).U32(random.Word());
  ShortExtension(out, type, data.View());
}

void RandomData(ByteWriter& out, Random& random, std::uint8_t type) {
  ShortExtension(out, type, random.Octets(random.Between(0, 12)));
}

void EmptyData(ByteWriter& out, Random&, std::uint8_t type) { ShortExtension(out, type, {}); }

void UdpTunnelRequest(ByteWriter& out, Random& random, std::uint8_t type) {
  ByteWriter data;
  data.U8(0).U8(0).U8(random.Below(4) << 6).U8(random.Pick<std::uint8_t>(kUdpTunnelEncapsulations)).U16(0);
  ShortExtension(out, type, data.View());
}

void Nai(ByteWriter& out, Random& random, std::uint8_t) {
  NaiExtension(out, random.Characters(random.Between(1, 16), kNaiCharacters) + "@example.com");
}

void Challenge(ByteWriter& out, Random& random, std::uint8_t) {
  ChallengeExtension(out, random.Octets(random.Between(4, 32)));
}

struct ExtensionKind {
  std::uint8_t type;
  void (*write)(ByteWriter& out, Random& random, std::uint8_t type);
};

// What the chains are drawn from: every extension the plug-in decodes or
// skips by name, the normal vendor-specific extension and a type it does not
// know.
constexpr ExtensionKind kExtensionKinds[] = {
    {32, Authentication},
    {33, Authentication},
    {34, Authentication},
    {36, MnAaaAuthentication},
    {38, Accounting},
    {38, MobilityEvent},
    {38, DataAvailable},
    {38, AccessNetworkIdentifiers},
    {39, SessionSpecific},
    {40, Authentication},
    {44, GreKey},
    {129, RandomData},
    {130, EmptyData},
    {131, Nai},
    {132, Challenge},
    {134, NormalAccessNetworkIdentifiers},
    {144, UdpTunnelRequest},
    {200, RandomData},
};

// --- Messages --------------------------------------------------------------

// Flag bits except the two reserved ones.
constexpr std::uint8_t kDefinedFlags = 0xFA;

void Request(ByteWriter& out, Random& random) {
  RequestFields fields;
  fields.flags = static_cast<std::uint8_t>(random.Word() & kDefinedFlags);
  fields.lifetime = static_cast<std::uint16_t>(random.Word());
  fields.homeAddress = random.Word();
  fields.homeAgent = random.Word();
  fields.careOfAddress = random.Word();
  fields.identification = random.DoubleWord();
  RegistrationRequest(out, fields);
}

void Reply(ByteWriter& out, Random& random) {
  const auto code = static_cast<std::uint8_t>(random.Word());
  const auto lifetime = static_cast<std::uint16_t>(random.Word());
  const std::uint32_t homeAddress = random.Word();
  const std::uint32_t homeAgent = random.Word();
  RegistrationReply(out, code, lifetime, homeAddress, homeAgent, random.DoubleWord());
}

void Update(ByteWriter& out, Random& random) {
  const std::uint32_t homeAddress = random.Word();
  const std::uint32_t homeAgent = random.Word();
  RegistrationUpdate(out, homeAddress, homeAgent, random.DoubleWord());
}

void Acknowledge(ByteWriter& out, Random& random) {
  const auto status = static_cast<std::uint8_t>(random.Word());
  const std::uint32_t homeAddress = random.Word();
  const std::uint32_t careOfAddress = random.Word();
  RegistrationAcknowledge(out, status, homeAddress, careOfAddress, random.DoubleWord());
}

struct MessageKind {
  void (*write)(ByteWriter& out, Random& random);
  // Sent to the well-known port rather than from it.
  bool toServer;
};

constexpr MessageKind kMessageKinds[] = {{Request, true}, {Reply, false}, {Update, false}, {Acknowledge, true}};
constexpr std::uint16_t kServerPorts[] = {kMobileIpPort, kA11Port};

}  // namespace

void WriteRandomCapture(std::uint32_t seed, std::size_t frameCount, const std::string& path, FileFormat format) {
  Random random(seed);
  CaptureSettings settings;
  settings.format = format;
  settings.dataLinkType = DLT_EN10MB;
  CaptureFileWriter writer(path, settings);
  for (std::size_t index = 0; index < frameCount; ++index) {
    const MessageKind& message = random.Pick<MessageKind>(kMessageKinds);
    const std::uint16_t serverPort = random.Pick<std::uint16_t>(kServerPorts);
    const auto clientPort = static_cast<std::uint16_t>(kMobileNodePort + random.Below(1000));
    ByteWriter payload;
    message.write(payload, random);
    for (unsigned count = random.Below(8); count > 0; --count) {
      const ExtensionKind& extension = random.Pick<ExtensionKind>(kExtensionKinds);
      extension.write(payload, random, extension.type);
    }

    const Node& from = message.toServer ? kClient : kServer;
    const Node& to = message.toServer ? kServer : kClient;
    const std::uint16_t sourcePort = message.toServer ? clientPort : serverPort;
    const std::uint16_t destinationPort = message.toServer ? serverPort : clientPort;
    const Bytes packet = UdpOverIpv4(from, to, sourcePort, destinationPort, payload.View(),
                                     static_cast<std::uint16_t>(index));
    CaptureFrame frame;
    const std::int64_t microseconds = static_cast<std::int64_t>(index) * kMicrosecondsPerFrame;
    frame.seconds = kCaptureStart + microseconds / 1000000;
    frame.microseconds = static_cast<std::int32_t>(microseconds % 1000000);
    frame.bytes = Frame(Link::Ethernet, from, to, packet);
    frame.wireLength = static_cast<std::uint32_t>(frame.bytes.size());
    writer.Write(frame);
  }
  writer.Close();
}

}  // namespace qvgen
