#include "tests/support/DecodeInvariants.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "host/AttributeIds.h"
#include "module/DecodeMIP.h"
#include "tests/support/HostFakes.h"

namespace test {
namespace {

constexpr std::uint16_t kPorts[] = {434, 699, 0, 5000};

bool IsKnownIdentifier(std::int32_t id) {
  return std::any_of(std::begin(kAttributeIdentifiers), std::end(kAttributeIdentifiers),
                     [id](const AttributeIdentifier& row) { return *row.id == id; });
}

}  // namespace

std::string DecodeAndCheckInvariants(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::uint8_t control = data[0];
  const std::vector<BYTE> payload(data + 1, data + size);
  const std::uint16_t destinationPort = kPorts[control & 3];
  const std::uint16_t sourcePort = kPorts[(control >> 2) & 3];
  const bool inContext = (control & 0x10) != 0;
  const bool produceText = (control & 0x20) != 0;
  const std::int32_t byteCount = (control & 0x40) != 0 ? -1 : static_cast<std::int32_t>(payload.size());

  RecordingSink sink;
  TextRecord text(produceText);
  const std::string earlierText = "text of an earlier frame\n";
  text.record.text = earlierText.c_str();
  FakeBuffer buffer(payload);  // exactly sized: a read past the payload is a heap overflow
  FakeContext context(&sink, &text.record);
  QvoDecodeRequest request = MakeRequest(&context, byteCount, sourcePort, destinationPort);
  CDecodeMIP decoder;
  int host = 0;

  const HRESULT result = inContext ? decoder.DecodeInContext(&buffer, &host, &request, &host)
                                   : decoder.Decode(&buffer, &sink, &request, &host);

  if (result != S_OK) return "the decode call failed";
  if (buffer.GetOffset() != static_cast<std::int32_t>(payload.size())) return "the offset did not advance by the count";
  for (const SinkCall& call : sink.calls) {
    if (!IsKnownIdentifier(call.id)) return "a sink call used an unknown identifier: " + Describe(call);
  }
  if (sink.badTrailingArguments) return "a sink call had other trailing arguments";
  const std::string after = text.Text();
  if (produceText && after.compare(0, earlierText.size(), earlierText) != 0) return "earlier text was changed";
  if (!produceText && after != earlierText) return "the text record changed with text off";
  return {};
}

}  // namespace test
