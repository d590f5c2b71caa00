#include "analyzer/core/FrameWriter.h"

#include <rapidjson/writer.h>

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

// RapidJSON writes members without blanks; this stream puts one after every
// colon and comma between members, so that lines read {"frame": 1, ...}.
// Inside strings nothing is added: it follows their quotes and escapes.
class SpacedJsonStream {
 public:
  using Ch = char;
  explicit SpacedJsonStream(std::string& out) noexcept : out_(out) {}

  void Put(char character) {
    out_ += character;
    if (inString_) {
      if (escaped_) escaped_ = false;
      else if (character == '\\') escaped_ = true;
      else if (character == '"') inString_ = false;
    } else if (character == '"') {
      inString_ = true;
    } else if (character == ':' || character == ',') {
      out_ += ' ';
    }
  }
  void Flush() noexcept {}

 private:
  std::string& out_;
  bool inString_ = false;
  bool escaped_ = false;
};

// RapidJSON's ASCII encoding calls PutUnsafe unqualified from a header read
// before its own declaration, so the stream's namespace must offer it.
void PutUnsafe(SpacedJsonStream& stream, char character) { stream.Put(character); }

class JsonFrameWriter final : public FrameWriter {
 public:
  JsonFrameWriter(OutputStream& out, bool withText) : out_(out), withText_(withText) {}

  void Write(const FrameReport& frame) override {
    const Datagram& datagram = *frame.datagram;
    const DecodedPayload& decoded = *frame.decoded;
    line_.clear();
    SpacedJsonStream stream(line_);
    // UTF-8 in, ASCII out: everything beyond ASCII leaves as a \u escape,
    // so not even a C1 control code reaches a terminal raw.
    rapidjson::Writer<SpacedJsonStream, rapidjson::UTF8<>, rapidjson::ASCII<>> json(stream);
    json.StartObject();
    json.Key("frame");
    json.Uint64(frame.frameNumber);
    json.Key("time");
    String(json, FormatUtcTimestamp(frame.seconds, frame.microseconds));
    json.Key("src");
    String(json, datagram.source.ToString());
    json.Key("sport");
    json.Uint(datagram.sourcePort);
    json.Key("dst");
    String(json, datagram.destination.ToString());
    json.Key("dport");
    json.Uint(datagram.destinationPort);
    json.Key("bytes");
    json.Uint64(datagram.payload.size());
    json.Key("truncated");
    json.Bool(datagram.truncated);
    if (withText_) {
      json.Key("text");
      WireString(json, decoded.text);
    }
    json.Key("attributes");
    json.StartArray();
    for (const RecordedAttribute& attribute : decoded.attributes) {
      json.StartObject();
      json.Key("name");
      String(json, AttributeName(attribute.id));
      json.Key("op");
      json.String(SinkOperationName(attribute.operation));
      json.Key("value");
      switch (attribute.operation) {
        case SinkOperation::AddString: WireString(json, decoded.sink->StringValue(attribute)); break;
        case SinkOperation::AddEmpty: json.Null(); break;
        default:
          if (IsSignedOperation(attribute.operation)) json.Int64(attribute.SignedValue());
          else json.Uint64(attribute.bits);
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
  using Json = rapidjson::Writer<SpacedJsonStream, rapidjson::UTF8<>, rapidjson::ASCII<>>;

  static void String(Json& json, const std::string& text) {
    json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  // Wire bytes: each byte becomes the code point of its value.
  void WireString(Json& json, std::string_view bytes) {
    utf8_.clear();
    AppendLatin1AsUtf8(utf8_, bytes);
    String(json, utf8_);
  }

  OutputStream& out_;
  bool withText_;
  std::string line_;
  std::string utf8_;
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
