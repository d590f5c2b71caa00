// Fuzzes the decoder object with arbitrary payloads and aborts when a decode
// breaks one of the invariants every host relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/AttributeIds.h"
#include "host/SharedMain.h"
#include "tests/support/DecodeInvariants.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ResolveAttributeIdentifiers(GetSchemaDefsDynamic);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = test::DecodeAndCheckInvariants(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
