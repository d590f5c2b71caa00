// Fuzzes the display filter with arbitrary expressions: each compiles, or is
// refused with a caret inside it and a message of two printable lines; a
// compiled one runs on a frame with every kind of value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analyzer/plugin/FrameDecoder.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/filter/DisplayFilter.h"
#include "host/SharedMain.h"

namespace {

std::int32_t Id(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

// A Mobile IP request with an A11 attribute or two besides: integers of
// every width and sign, addresses, text and an empty value.
struct Frame {
  Frame() {
    sink.AddUInt8(Id("ATTR_ID_MIP_MESSAGE_TYPE"), 1, 0, 0, 0);
    sink.AddUInt32(Id("ATTR_ID_MIP_HOME_ADDRESS"), 0xC0000264, 0, 0, 0);
    sink.AddUInt64(Id("ATTR_ID_MIP_IDENTIFICATION"), 0xE8FE6F5800000000, 0, 0, 0);
    sink.AddUInt8(Id("ATTR_ID_MIP_EXTENSION"), 131, 0, 0, 0);
    sink.AddString(Id("ATTR_ID_MIP_MOBILE_NODE_NAI"), "mn1@example.com", 0, 0, 0);
    sink.AddEmpty(Id("ATTR_ID_MIP_MN_FA_CHALLENGE"), 0, 0, 0);
    sink.AddInt64(Id("ATTR_ID_CDMA_IMSI"), 1019876543210, 0, 0, 0);
    sink.AddInt64(Id("ATTR_ID_CDMA_BSID"), 0x0FA100212B52, 0, 0, 0);
    sink.AddInt8(Id("ATTR_ID_A11_SECTOR"), -2, 0, 0, 0);
    decoded.attributes = sink.Attributes();
    decoded.sink = &sink;
    datagram.source.bytes = {192, 0, 2, 100};
    datagram.destination.version = 6;
    datagram.destination.bytes = {0x20, 0x01, 0x0d, 0xb8};
    datagram.sourcePort = 49152;
    datagram.destinationPort = 434;
    report.frameNumber = 1;
    report.seconds = 1700000000;
    report.datagram = &datagram;
    report.decoded = &decoded;
  }

  qvanalyze::RecordingSink sink;
  qvanalyze::DecodedPayload decoded;
  qvanalyze::Datagram datagram;
  qvanalyze::DecodedFrame report;
};

[[noreturn]] void Broken(const char* what, const std::string& expression) {
  std::fprintf(stderr, "invariant broken: %s for %zu bytes of expression\n", what, expression.size());
  std::abort();
}

// Whether `text` from `at` starts with a printable character: ASCII from the
// blank to the tilde, or a well-formed UTF-8 sequence of a code point that
// is not a control (C1) nor a surrogate. Its length in `length`.
bool PrintableAt(const std::string& text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead <= 0x7E) {
    length = 1;
    return true;
  }
  length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return false;
  std::uint32_t point = lead & (0x7F >> length);
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(at + index) & 0xC0) != 0x80) return false;
    point = (point << 6) | (byte(at + index) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  return point >= least[length] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF) &&
         !(point >= 0x80 && point <= 0x9F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qvanalyze::FieldCatalogue catalogue;
  static Frame frame;
  const std::string expression(reinterpret_cast<const char*>(data), size);
  try {
    const qvanalyze::DisplayFilter filter(expression, catalogue);
    qvanalyze::FilterEvaluator evaluator(filter);
    evaluator.Selects(frame.report);
  } catch (const qvanalyze::FilterError& error) {
    if (error.Offset() + error.Length() > expression.size() + 1) Broken("a caret beyond the expression", expression);
    const std::string shown = qvanalyze::FormatFilterError("qvo-analyze: -Y ", expression, error);
    std::size_t lines = 0;
    for (std::size_t at = 0, length = 1; at < shown.size(); at += length) {
      length = 1;
      if (shown[at] == '\n') ++lines;
      else if (!PrintableAt(shown, at, length)) Broken("a byte neither printable ASCII nor printable UTF-8", expression);
    }
    if (lines != 2 || shown.back() != '\n') Broken("a message not of two lines", expression);
  }
  return 0;
}
