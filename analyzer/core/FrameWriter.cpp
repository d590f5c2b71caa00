#include "analyzer/core/FrameWriter.h"

#include "analyzer/core/TextEscaping.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace qvanalyze {

namespace {

std::string Endpoint(const IpAddress& address, std::uint16_t port) {
  const std::string text = address.ToString();
  const std::string host = address.version == 6 ? "[" + text + "]" : text;
  return host + ":" + std::to_string(port);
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

class TextFrameWriter final : public FrameWriter {
 public:
  TextFrameWriter(OutputStream& out, bool withAttributes) : out_(out), withAttributes_(withAttributes) {}

  void Write(const FrameReport& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    line_.clear();
    line_ += "Frame " + std::to_string(frame.frameNumber) + "  " +
             FormatUtcTimestamp(frame.seconds, frame.microseconds) + "  " +
             Endpoint(datagram.source, datagram.sourcePort) + " -> " +
             Endpoint(datagram.destination, datagram.destinationPort) + "  " +
             std::to_string(datagram.payload.size()) + " bytes";
    if (datagram.truncated) line_ += ", truncated";
    line_ += '\n';
    if (FAILED(decoded.result)) line_ += "The decoder refused the frame.\n";
    AppendTerminalSafeText(line_, decoded.text);
    if (!decoded.text.empty() && decoded.text.back() != '\n') line_ += '\n';
    if (withAttributes_) {
      for (const RecordedAttribute& attribute : decoded.attributes) {
        line_ += "  " + AttributeName(attribute.id) + " = ";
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

// One JSON object on one line, read as {"frame": 1, ...}: a blank after
// every colon and after every comma between members and elements.
class JsonLine {
 public:
  explicit JsonLine(std::string& out) noexcept : out_(out) {}

  void StartObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void StartArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view name) {
    String(name);
    out_ += ": ";
    afterValue_ = false;
  }
  // Each byte the code point of its value (ISO-8859-1).
  void String(std::string_view bytes) {
    BeforeValue();
    AppendJsonString(out_, bytes);
  }
  void Number(std::uint64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
  }
  void Number(std::int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
  }
  void Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
  }
  void Null() {
    BeforeValue();
    out_ += "null";
  }

 private:
  void BeforeValue() {
    if (afterValue_) out_ += ", ";
    afterValue_ = true;
  }
  void Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    afterValue_ = false;
  }
  void Close(char bracket) {
    out_ += bracket;
    afterValue_ = true;
  }

  std::string& out_;
  bool afterValue_ = false;
};

class JsonFrameWriter final : public FrameWriter {
 public:
  JsonFrameWriter(OutputStream& out, bool withText) : out_(out), withText_(withText) {}

  void Write(const FrameReport& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    line_.clear();
    JsonLine json(line_);
    json.StartObject();
    json.Key("frame");
    json.Number(frame.frameNumber);
    json.Key("time");
    json.String(FormatUtcTimestamp(frame.seconds, frame.microseconds));
    json.Key("src");
    json.String(datagram.source.ToString());
    json.Key("sport");
    json.Number(std::uint64_t{datagram.sourcePort});
    json.Key("dst");
    json.String(datagram.destination.ToString());
    json.Key("dport");
    json.Number(std::uint64_t{datagram.destinationPort});
    json.Key("bytes");
    json.Number(std::uint64_t{datagram.payload.size()});
    json.Key("truncated");
    json.Bool(datagram.truncated);
    if (withText_) {
      json.Key("text");
      json.String(decoded.text);
    }
    json.Key("attributes");
    json.StartArray();
    for (const RecordedAttribute& attribute : decoded.attributes) {
      json.StartObject();
      json.Key("name");
      json.String(AttributeName(attribute.id));
      json.Key("op");
      json.String(SinkOperationName(attribute.operation));
      json.Key("value");
      switch (attribute.operation) {
        case SinkOperation::AddString: json.String(decoded.sink->StringValue(attribute)); break;
        case SinkOperation::AddEmpty: json.Null(); break;
        default:
          if (IsSignedOperation(attribute.operation)) json.Number(attribute.SignedValue());
          else json.Number(attribute.bits);
      }
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    line_ += '\n';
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
