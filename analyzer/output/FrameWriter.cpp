#include "analyzer/output/FrameWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"
#include "analyzer/output/DisplayValues.h"
#include "analyzer/base/UtcTime.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvanalyze {

using namespace std::string_view_literals;

namespace {

void AppendIntegerValue(std::string& out, const RecordedAttribute& attribute) {
  if (IsSignedOperation(attribute.operation)) {
    AppendDecimal(out, attribute.SignedValue());
  } else {
    AppendDecimal(out, attribute.bits);
  }
}

// A literal's bytes, a size the compiler knows.
template <std::size_t size>
char* WriteText(char* write, const char (&text)[size]) noexcept {
  std::memcpy(write, text, size - 1);
  return write + size - 1;
}

// The longest IP address text: IPv6 as inet_ntop writes it, with its
// terminating NUL.
constexpr std::size_t kLongestIpAddress = INET6_ADDRSTRLEN;

// IPv4 in dotted decimal, as inet_ntop writes it; IPv6 through inet_ntop.
// `write` has room for kLongestIpAddress bytes.
char* WriteIpAddress(char* write, const IpAddress& address) noexcept {
  if (address.version != 4) {
    if (inet_ntop(AF_INET6, address.bytes.data(), write, kLongestIpAddress) == nullptr) return WriteText(write, "?");
    return write + std::strlen(write);
  }
  return WriteIpv4Address(write, (std::uint32_t{address.bytes[0]} << 24) | (std::uint32_t{address.bytes[1]} << 16) |
                                     (std::uint32_t{address.bytes[2]} << 8) | address.bytes[3]);
}

void AppendIpAddress(std::string& out, const IpAddress& address) {
  char text[kLongestIpAddress];
  out.append(text, static_cast<std::size_t>(WriteIpAddress(text, address) - text));
}

// IPv6 in brackets: kLongestIpAddress + 8 bytes.
constexpr std::size_t kLongestEndpoint = kLongestIpAddress + 8;

char* WriteEndpoint(char* write, const IpAddress& address, std::uint16_t port) noexcept {
  if (address.version == 6) *write++ = '[';
  write = WriteIpAddress(write, address);
  if (address.version == 6) *write++ = ']';
  *write++ = ':';
  return WriteDecimal(write, port);
}

// What an attribute's report begins and ends with, for every identifier the
// schema knows and every operation, made once per writer; an identifier the
// schema does not know has its text made when it comes.
class AttributeLabels {
 public:
  // `make(name, operation)` gives the text for one pair.
  template <typename Make>
  explicit AttributeLabels(Make make) {
    const std::span<const qvo_shared::SchemaAttribute> schema = qvo_shared::SchemaAttributes();
    if (schema.empty()) return;
    firstId_ = schema.front().id;
    labels_.resize((static_cast<std::size_t>(schema.back().id - firstId_) + 1) * kSinkOperations);
    for (const qvo_shared::SchemaAttribute& attribute : schema) {
      for (std::size_t operation = 0; operation < kSinkOperations; ++operation) {
        labels_[Index(attribute.id, static_cast<SinkOperation>(operation))] =
            make(std::string_view(attribute.name), static_cast<SinkOperation>(operation));
      }
    }
  }

  // The label, or an empty view for an identifier the schema does not know.
  std::string_view Find(std::int32_t id, SinkOperation operation) const noexcept {
    const auto offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) - firstId_);
    if (offset >= labels_.size() / kSinkOperations) return {};
    return labels_[Index(id, operation)];
  }

 private:
  std::size_t Index(std::int32_t id, SinkOperation operation) const noexcept {
    return static_cast<std::size_t>(id - firstId_) * kSinkOperations + static_cast<std::size_t>(operation);
  }

  std::int32_t firstId_ = 0;
  std::vector<std::string> labels_;
};

// How the datagram reached the capture, when not plainly: the tunnels it
// came through, outermost first, and the fragments it was put together from.
void AppendDelivery(std::string& out, const Datagram& datagram) {
  const char* separator = ", via ";
  for (const Tunnel& tunnel : datagram.path.View()) {
    out += separator;
    out += EncapsulationName(tunnel.kind);
    separator = ", ";
  }
  if (datagram.reassembledFrom != 0) {
    out += ", reassembled from "sv;
    AppendDecimal(out, datagram.reassembledFrom);
    out += " fragments"sv;
  }
}

// The same in JSON members: each tunnel with the carrying packet's
// addresses where IP carries it.
void AppendJsonDelivery(std::string& out, const Datagram& datagram) {
  if (datagram.path.count != 0) {
    out += ", \"tunnels\": ["sv;
    const char* separator = "";
    for (const Tunnel& tunnel : datagram.path.View()) {
      out += separator;
      out += "{\"type\": \""sv;
      out += EncapsulationName(tunnel.kind);
      out += '"';
      if (tunnel.hasOuterAddresses) {
        out += ", \"src\": \""sv;
        AppendIpAddress(out, tunnel.outerSource);
        out += "\", \"dst\": \""sv;
        AppendIpAddress(out, tunnel.outerDestination);
        out += '"';
      }
      out += '}';
      separator = ", ";
    }
    out += ']';
  }
  if (datagram.reassembledFrom != 0) {
    out += ", \"fragments\": "sv;
    AppendDecimal(out, datagram.reassembledFrom);
  }
}

// The header line of a frame: number, time, endpoints, size. All but how
// the datagram was delivered is put together in a buffer on the stack and
// appended at once.
void AppendFrameHeader(std::string& out, const DecodedFrame& frame, UtcTimestampWriter& timestamps) {
  const Datagram& datagram = *frame.datagram;
  // The words ("Frame ", three times "  ", " -> ", " of ", " bytes, truncated",
  // ", UDP length ", ", IP payload ", the line feed) take 64 bytes.
  constexpr std::size_t kLongestLine = 64 + 5 * kLongestDecimal + kLongestUtcTimestamp + 2 * kLongestEndpoint;
  char line[kLongestLine];
  char* write = WriteText(line, "Frame ");
  write = WriteDecimal(write, frame.frameNumber);
  write = WriteText(write, "  ");
  write = timestamps.Write(write, frame.seconds, frame.fraction, frame.fractionDigits);
  write = WriteText(write, "  ");
  write = WriteEndpoint(write, datagram.source, datagram.sourcePort);
  write = WriteText(write, " -> ");
  write = WriteEndpoint(write, datagram.destination, datagram.destinationPort);
  write = WriteText(write, "  ");
  write = WriteDecimal(write, datagram.payload.size());
  if (datagram.truncated) {
    write = WriteText(write, " of ");
    write = WriteDecimal(write, datagram.wireBytes);
    write = WriteText(write, " bytes, truncated");
  } else {
    write = WriteText(write, " bytes");
  }
  if (datagram.lengthMismatch) {
    write = WriteText(write, ", UDP length ");
    write = WriteDecimal(write, datagram.lengthMismatch->udpLength);
    write = WriteText(write, ", IP payload ");
    write = WriteDecimal(write, datagram.lengthMismatch->ipLength);
  }
  const bool delivered = datagram.path.count != 0 || datagram.reassembledFrom != 0;
  if (!delivered) *write++ = '\n';
  out.append(line, static_cast<std::size_t>(write - line));
  if (delivered) {
    AppendDelivery(out, datagram);
    out += '\n';
  }
}

// Where a writer puts one frame's output: straight into the stream's own
// string where it offers one, else into `scratch`, handed over whole.
class FrameOutput {
 public:
  FrameOutput(OutputStream& stream, std::string& scratch) : stream_(stream), direct_(stream.AppendTarget()) {
    if (direct_ == nullptr) scratch.clear();
    text_ = direct_ != nullptr ? direct_ : &scratch;
  }
  std::string& Text() noexcept { return *text_; }
  void Finish() {
    if (direct_ == nullptr) stream_.Write(*text_);
    stream_.EndOfFrame();
  }

 private:
  OutputStream& stream_;
  std::string* direct_;
  std::string* text_ = nullptr;
};

// Text lays a frame out in columns no wire byte reaches: the header alone
// at column 0, the host's lines (attributes, the decoder's refusal) under
// it, and the plug-in's text, which carries wire bytes, deeper still, so
// that a line feed from the wire can start neither a frame nor a line of
// the host.
constexpr std::string_view kHostIndent = "  ";
constexpr std::string_view kPluginTextIndent = "    ";

class TextFrameWriter final : public FrameWriter {
 public:
  TextFrameWriter(OutputStream& out, bool withAttributes)
      : out_(out), withAttributes_(withAttributes), labels_([](std::string_view name, SinkOperation) {
          return std::string(kHostIndent).append(name).append(" = ");
        }) {}

  void Write(const DecodedFrame& frame) override {
    const DecodedPayload& decoded = *frame.decoded;
    FrameOutput output(out_, scratch_);
    std::string& line = output.Text();
    AppendFrameHeader(line, frame, timestamps_);
    if (FAILED(decoded.result)) {
      line += kHostIndent;
      line += "The decoder refused the frame.\n"sv;
    }
    AppendIndentedText(line, decoded.text, kPluginTextIndent);
    if (withAttributes_) {
      for (const RecordedAttribute& attribute : decoded.attributes) AppendAttribute(line, attribute, *decoded.sink);
    }
    line += '\n';
    output.Finish();
  }

 private:
  void AppendAttribute(std::string& line, const RecordedAttribute& attribute, const RecordingSink& sink) {
    const std::string_view prefix = labels_.Find(attribute.id, attribute.operation);
    if (!prefix.empty()) {
      line += prefix;
    } else {
      line += kHostIndent;
      line += AttributeName(attribute.id) + " = ";
    }
    switch (attribute.operation) {
      case SinkOperation::AddString: AppendQuotedValue(line, sink.StringValue(attribute)); break;
      case SinkOperation::AddEmpty: line += "(empty)"sv; break;
      default:
        if (!displays_.AppendAttribute(line, attribute)) AppendIntegerValue(line, attribute);
    }
    line += "  ["sv;
    line += SinkOperationName(attribute.operation);
    line += "]\n"sv;
  }

  OutputStream& out_;
  bool withAttributes_;
  AttributeLabels labels_;
  DisplayValueWriter displays_;
  UtcTimestampWriter timestamps_;
  std::string scratch_;
};

// An attribute's member up to its value, with the name and the operation's
// name (plain identifiers) as JSON strings.
std::string JsonAttributePrefix(std::string_view name, SinkOperation operation) {
  std::string prefix = "{\"name\": ";
  AppendJsonString(prefix, name);
  prefix += ", \"op\": \""sv;
  prefix += SinkOperationName(operation);
  prefix += "\", \"value\": "sv;
  return prefix;
}

// The members every frame has, from the object's opening brace on, put
// together in a buffer on the stack and appended at once.
void AppendJsonFrameMembers(std::string& out, const DecodedFrame& frame, UtcTimestampWriter& timestamps) {
  const Datagram& datagram = *frame.datagram;
  // The names, quotes and separators take 112 bytes.
  constexpr std::size_t kLongestMembers = 112 + 5 * kLongestDecimal + kLongestUtcTimestamp + 2 * kLongestIpAddress;
  char members[kLongestMembers];
  char* write = WriteText(members, "{\"frame\": ");
  write = WriteDecimal(write, frame.frameNumber);
  write = WriteText(write, ", \"time\": \"");
  write = timestamps.Write(write, frame.seconds, frame.fraction, frame.fractionDigits);
  write = WriteText(write, "\", \"src\": \"");
  write = WriteIpAddress(write, datagram.source);
  write = WriteText(write, "\", \"sport\": ");
  write = WriteDecimal(write, datagram.sourcePort);
  write = WriteText(write, ", \"dst\": \"");
  write = WriteIpAddress(write, datagram.destination);
  write = WriteText(write, "\", \"dport\": ");
  write = WriteDecimal(write, datagram.destinationPort);
  write = WriteText(write, ", \"bytes\": ");
  write = WriteDecimal(write, datagram.payload.size());
  write = WriteText(write, ", \"wire_bytes\": ");
  write = WriteDecimal(write, datagram.wireBytes);
  if (datagram.truncated) {
    write = WriteText(write, ", \"truncated\": true");
  } else {
    write = WriteText(write, ", \"truncated\": false");
  }
  out.append(members, static_cast<std::size_t>(write - members));
}

// JSON Lines written directly, one object a frame: {"name": value, ...}
// with one blank after every colon and after every comma between members
// and elements. Wire bytes in strings become the code points of their
// values, written in ASCII (AppendJsonString), so that not even a C1
// control code reaches a terminal raw; addresses, times and the operations'
// names are plain ASCII and need no escapes.
class JsonFrameWriter final : public FrameWriter {
 public:
  JsonFrameWriter(OutputStream& out, bool withText) : out_(out), withText_(withText), labels_(JsonAttributePrefix) {}

  void Write(const DecodedFrame& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    FrameOutput output(out_, scratch_);
    std::string& line = output.Text();
    AppendJsonFrameMembers(line, frame, timestamps_);
    if (datagram.lengthMismatch) {
      line += ", \"udp_length\": "sv;
      AppendDecimal(line, datagram.lengthMismatch->udpLength);
      line += ", \"ip_payload_length\": "sv;
      AppendDecimal(line, datagram.lengthMismatch->ipLength);
    }
    AppendJsonDelivery(line, datagram);
    if (withText_) {
      line += ", \"text\": "sv;
      AppendJsonString(line, decoded.text);
    }
    line += ", \"attributes\": ["sv;
    bool first = true;
    for (const RecordedAttribute& attribute : decoded.attributes) {
      if (!first) line += ", "sv;
      first = false;
      AppendAttribute(line, attribute, *decoded.sink);
    }
    line += "]}\n"sv;
    output.Finish();
  }

 private:
  void AppendAttribute(std::string& line, const RecordedAttribute& attribute, const RecordingSink& sink) {
    const std::string_view prefix = labels_.Find(attribute.id, attribute.operation);
    if (!prefix.empty()) {
      line += prefix;
    } else {
      line += JsonAttributePrefix(AttributeName(attribute.id), attribute.operation);
    }
    switch (attribute.operation) {
      case SinkOperation::AddString: AppendJsonString(line, sink.StringValue(attribute)); break;
      case SinkOperation::AddEmpty: line += "null"sv; break;
      default:
        AppendIntegerValue(line, attribute);
        displays_.AppendJson(line, attribute);
    }
    line += '}';
  }

  OutputStream& out_;
  bool withText_;
  AttributeLabels labels_;
  DisplayValueWriter displays_;
  UtcTimestampWriter timestamps_;
  std::string scratch_;
};

}  // namespace

std::string AttributeName(std::int32_t id) {
  const char* name = qvo_shared::SchemaAttributeName(id);
  return name != nullptr ? std::string(name) : "#" + std::to_string(id);
}

std::unique_ptr<FrameWriter> MakeFrameWriter(OutputFormat format, bool withText, OutputStream& out) {
  switch (format) {
    case OutputFormat::Text: return std::make_unique<TextFrameWriter>(out, false);
    case OutputFormat::TextWithAttributes: return std::make_unique<TextFrameWriter>(out, true);
    case OutputFormat::JsonLines: return std::make_unique<JsonFrameWriter>(out, withText);
  }
  return nullptr;
}

}  // namespace qvanalyze
