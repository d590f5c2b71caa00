// Resolves the attribute identifiers from the host library's schema once, as
// loading the plug-in does, before any test runs.
#include <gtest/gtest.h>

#include "host/AttributeIds.h"
#include "host/SharedMain.h"

int main(int argc, char** argv) {
  ResolveAttributeIdentifiers(GetSchemaDefsDynamic);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
