#include "analyzer/core/FrameWriter.h"

#include <charconv>
#include <string_view>

#include "analyzer/core/ByteEscaper.h"
#include "analyzer/core/UtcTime.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvanalyze {

namespace {

constexpr int kMicrosecondDigits = 6;

void AppendNumber(std::string& out, std::uint64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// IPv4 in dotted decimal, as inet_ntop writes it, without its formatter;
// IPv6 through inet_ntop.
void AppendIpAddress(std::string& out, const IpAddress& address) {
  if (address.version != 4) {
    out += address.ToString();
    return;
  }
  for (std::size_t index = 0; index < 4; ++index) {
    if (index != 0) out += '.';
    AppendNumber(out, address.bytes[index]);
  }
}

// IPv6 in brackets.
void AppendEndpoint(std::string& out, const IpAddress& address, std::uint16_t port) {
  if (address.version == 6) out += '[';
  AppendIpAddress(out, address);
  if (address.version == 6) out += ']';
  out += ':';
  AppendNumber(out, port);
}

void AppendAttributeValue(std::string& out, const RecordedAttribute& attribute, const RecordingSink& sink) {
  switch (attribute.operation) {
    case SinkOperation::AddString: AppendQuotedValue(out, sink.StringValue(attribute)); break;
    case SinkOperation::AddEmpty: out += "(empty)"; break;
    default:
      out += IsSignedOperation(attribute.operation) ? std::to_string(attribute.SignedValue())
                                                    : std::to_string(attribute.bits);
  }
}

// Text lays a frame out in columns no wire byte reaches: the header alone
// at column 0, the host's lines (attributes, the decoder's refusal) under
// it, and the plug-in's text, which carries wire bytes, deeper still, so
// that a line feed from the wire can start neither a frame nor a line of
// the host.
constexpr std::string_view kHostIndent = "  ";
constexpr std::string_view kPluginTextIndent = "    ";

class TextFrameWriter final : public FrameWriter {
 public:
  TextFrameWriter(OutputStream& out, bool withAttributes) : out_(out), withAttributes_(withAttributes) {}

  void Write(const FrameReport& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    line_.assign("Frame ");
    AppendNumber(line_, frame.frameNumber);
    line_ += "  ";
    AppendUtcTimestamp(line_, frame.seconds, frame.microseconds, kMicrosecondDigits);
    line_ += "  ";
    AppendEndpoint(line_, datagram.source, datagram.sourcePort);
    line_ += " -> ";
    AppendEndpoint(line_, datagram.destination, datagram.destinationPort);
    line_ += "  ";
    AppendNumber(line_, datagram.payload.size());
    line_ += " bytes";
    if (datagram.truncated) line_ += ", truncated";
    line_ += '\n';
    if (FAILED(decoded.result)) {
      line_ += kHostIndent;
      line_ += "The decoder refused the frame.\n";
    }
    AppendIndentedText(line_, decoded.text, kPluginTextIndent);
    if (withAttributes_) {
      for (const RecordedAttribute& attribute : decoded.attributes) {
        line_ += kHostIndent;
        line_ += AttributeName(attribute.id) + " = ";
        AppendAttributeValue(line_, attribute, *decoded.sink);
        line_ += std::string("  [") + SinkOperationName(attribute.operation) + "]\n";
      }
    }
    line_ += '\n';
    out_.Write(line_);
    out_.EndOfFrame();
  }

 private:
  OutputStream& out_;
  bool withAttributes_;
  std::string line_;
};

void AppendSigned(std::string& out, std::int64_t number) {
  if (number < 0) out += '-';
  AppendNumber(out, number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number));
}

// JSON Lines written directly, one object a frame: {"name": value, ...}
// with one blank after every colon and after every comma between members
// and elements. Wire bytes in strings become the code points of their
// values, written in ASCII (AppendJsonString), so that not even a C1
// control code reaches a terminal raw; addresses, times and the operations'
// names are plain ASCII and need no escapes.
class JsonFrameWriter final : public FrameWriter {
 public:
  JsonFrameWriter(OutputStream& out, bool withText) : out_(out), withText_(withText) {}

  void Write(const FrameReport& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    line_.assign("{\"frame\": ");
    AppendNumber(line_, frame.frameNumber);
    line_ += ", \"time\": \"";
    AppendUtcTimestamp(line_, frame.seconds, frame.microseconds, kMicrosecondDigits);
    line_ += "\", \"src\": \"";
    AppendIpAddress(line_, datagram.source);
    line_ += "\", \"sport\": ";
    AppendNumber(line_, datagram.sourcePort);
    line_ += ", \"dst\": \"";
    AppendIpAddress(line_, datagram.destination);
    line_ += "\", \"dport\": ";
    AppendNumber(line_, datagram.destinationPort);
    line_ += ", \"bytes\": ";
    AppendNumber(line_, datagram.payload.size());
    line_ += datagram.truncated ? ", \"truncated\": true" : ", \"truncated\": false";
    if (withText_) {
      line_ += ", \"text\": ";
      AppendJsonString(line_, decoded.text);
    }
    line_ += ", \"attributes\": [";
    bool first = true;
    for (const RecordedAttribute& attribute : decoded.attributes) {
      line_ += first ? "{\"name\": " : ", {\"name\": ";
      first = false;
      const char* name = qvo_shared::SchemaAttributeName(attribute.id);
      AppendJsonString(line_, name != nullptr ? std::string_view(name) : std::string_view(AttributeName(attribute.id)));
      // The operations' names are plain identifiers.
      line_ += ", \"op\": \"";
      line_ += SinkOperationName(attribute.operation);
      line_ += "\", \"value\": ";
      switch (attribute.operation) {
        case SinkOperation::AddString: AppendJsonString(line_, decoded.sink->StringValue(attribute)); break;
        case SinkOperation::AddEmpty: line_ += "null"; break;
        default:
          if (IsSignedOperation(attribute.operation)) AppendSigned(line_, attribute.SignedValue());
          else AppendNumber(line_, attribute.bits);
      }
      line_ += '}';
    }
    line_ += "]}\n";
    out_.Write(line_);
    out_.EndOfFrame();
  }

 private:
  OutputStream& out_;
  bool withText_;
  std::string line_;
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
