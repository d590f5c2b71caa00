// Fuzzes the decoder object with arbitrary payloads.
//
// The first input byte chooses the ports, the decode operation and whether
// text is produced; the rest is the payload, placed in an exactly sized heap
// block so that AddressSanitizer sees any read past it. After each decode the
// host-visible invariants are checked; a broken one aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/AttributeIds.h"
#include "host/SharedMain.h"
#include "module/DecodeMIP.h"
#include "tests/support/HostFakes.h"

namespace {

constexpr std::uint16_t kPorts[] = {434, 699, 0, 5000};

bool IsKnownIdentifier(std::int32_t id) {
  return std::any_of(std::begin(kAttributeIdentifiers), std::end(kAttributeIdentifiers),
                     [id](const AttributeIdentifier& row) { return *row.id == id; });
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ResolveAttributeIdentifiers(GetSchemaDefsDynamic);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::vector<BYTE> payload(data + 1, data + size);
  const std::uint16_t destinationPort = kPorts[control & 3];
  const std::uint16_t sourcePort = kPorts[(control >> 2) & 3];
  const bool inContext = (control & 0x10) != 0;
  const bool produceText = (control & 0x20) != 0;
  const std::int32_t byteCount = (control & 0x40) != 0 ? -1 : static_cast<std::int32_t>(payload.size());

  test::RecordingSink sink;
  test::TextRecord text(produceText);
  const std::string earlierText = "text of an earlier frame\n";
  text.record.text = earlierText.c_str();
  test::FakeBuffer buffer(payload);
  test::FakeContext context(&sink, &text.record);
  QvoDecodeRequest request = test::MakeRequest(&context, byteCount, sourcePort, destinationPort);
  CDecodeMIP decoder;
  int host = 0;

  const HRESULT result = inContext ? decoder.DecodeInContext(&buffer, &host, &request, &host)
                                   : decoder.Decode(&buffer, &sink, &request, &host);

  Check(result == S_OK);
  Check(buffer.GetOffset() == static_cast<std::int32_t>(payload.size()));
  for (const test::SinkCall& call : sink.calls) Check(IsKnownIdentifier(call.id));
  Check(!sink.badTrailingArguments);
  const std::string after = text.Text();
  if (produceText) {
    Check(after.compare(0, earlierText.size(), earlierText) == 0);
  } else {
    Check(after == earlierText);
  }
  return 0;
}
