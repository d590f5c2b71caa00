#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/AttributeIds.h"
#include "tests/support/DecoderHarness.h"
#include "tests/support/HostFakes.h"

namespace {

// Restores the identifiers the host library handed out when a test is done.
class AttributeIdsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t index = 0; index < kAttributeIdentifierCount; ++index) saved_[index] = *kAttributeIdentifiers[index].id;
  }
  void TearDown() override {
    for (std::size_t index = 0; index < kAttributeIdentifierCount; ++index) *kAttributeIdentifiers[index].id = saved_[index];
  }

 private:
  std::array<std::int32_t, kAttributeIdentifierCount> saved_{};
};

const std::vector<std::string> kExpectedOrder = {
    "ATTR_ID_A11_MESSAGE_TYPE", "ATTR_ID_A11_REG_REPLY_CODE", "ATTR_ID_A11_REG_UPDATE_STATUS",
    "ATTR_ID_A11_PSI", "ATTR_ID_PSI", "ATTR_ID_CDMA_IMSI", "ATTR_ID_FOR_RC_FCH", "ATTR_ID_REV_RC_FCH",
    "ATTR_ID_CDMA_BSID", "ATTR_ID_CDMA_A11_RECTYPE", "ATTR_ID_CDMA_A11_SEQNUM", "ATTR_ID_CDMA_USERZONE",
    "ATTR_ID_CDMA_QOS", "ATTR_ID_A11_CDMA_SERVICE_OPTION", "ATTR_ID_A11_CDMA_FOR_RC_FCH",
    "ATTR_ID_A11_CDMA_REV_RC_FCH", "ATTR_ID_A11_SESSION_LIFETIME", "ATTR_ID_MOB_EVENT_INDICATOR",
    "ATTR_ID_A11_PANID", "ATTR_ID_A11_CANID", "ATTR_ID_A11_PCF_MSG", "ATTR_ID_A11_PDSN_MSG",
    "ATTR_ID_CONN_DURATION", "ATTR_ID_A11_SID", "ATTR_ID_A11_NID", "ATTR_ID_A11_CELL_ID", "ATTR_ID_A11_SECTOR",
    "ATTR_ID_MIP_MESSAGE_TYPE", "ATTR_ID_MIP_REG_REPLY_CODE", "ATTR_ID_MIP_REG_UPDATE_STATUS",
    "ATTR_ID_MIP_SESSION_LIFETIME", "ATTR_ID_MIP_EXTENSION", "ATTR_ID_MIP_MOBILE_NODE_NAI",
    "ATTR_ID_MIP_HOME_ADDRESS", "ATTR_ID_MIP_HOME_AGENT", "ATTR_ID_MIP_CARE_OF_ADDRESS",
    "ATTR_ID_MIP_IDENTIFICATION", "ATTR_ID_MIP_MN_FA_CHALLENGE",
};

// A schema that answers 5000 + position for every name but one, which it
// does not know and answers -7 for; it counts the accessor requests.
class NumberingSchema final : public IQvoSchemaAccessor2 {
 public:
  HRESULT QV_CALL SchemaReserved0() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved1() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved2() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved3() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved4() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved5() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved6() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved7() override { return E_NOTIMPL; }
  HRESULT QV_CALL SchemaReserved8() override { return E_NOTIMPL; }
  std::int32_t QV_CALL GetAttributeId(const char* name) override {
    names.emplace_back(name);
    if (names.back() == "ATTR_ID_MIP_HOME_AGENT") return -7;
    return 5000 + static_cast<std::int32_t>(names.size());
  }
  std::vector<std::string> names;
};

NumberingSchema* g_numberingSchema = nullptr;
int g_requests = 0;
IQvoSchemaAccessor2* NumberingSchemaGetter() {
  ++g_requests;
  return g_numberingSchema;
}
IQvoSchemaAccessor2* NoSchema() { return nullptr; }

TEST_F(AttributeIdsTest, LoadLooksUpEveryNameOnceInTableOrder) {
  EXPECT_EQ(qvo_shared::SchemaLookups(), kExpectedOrder);
  EXPECT_EQ(qvo_shared::SchemaAccessorRequests(), 38);
  for (const AttributeIdentifier& row : kAttributeIdentifiers) {
    EXPECT_STREQ(qvo_shared::SchemaAttributeName(*row.id), row.name);
  }
}

TEST_F(AttributeIdsTest, IdentifiersAreWhateverTheSchemaAnswersEvenForUnknownNames) {
  NumberingSchema schema;
  g_numberingSchema = &schema;
  g_requests = 0;
  ResolveAttributeIdentifiers(NumberingSchemaGetter);
  EXPECT_EQ(schema.names, kExpectedOrder);
  EXPECT_EQ(g_requests, 38);
  EXPECT_EQ(ATTR_ID_A11_MESSAGE_TYPE, 5001);
  EXPECT_EQ(ATTR_ID_MIP_MN_FA_CHALLENGE, 5038);
  EXPECT_EQ(ATTR_ID_MIP_HOME_AGENT, -7);

  // Decoding goes on, and the unknown name's value reaches the sink as given.
  std::vector<BYTE> request(24, 0);
  request[0] = 1;
  const test::Decoded result = test::DecodeFrameBytes(request, 434);
  ASSERT_GE(result.calls.size(), 5u);
  EXPECT_EQ(result.calls[0], test::Call(5001 + 27, "AddUInt8", 1));
  EXPECT_EQ(result.calls[3].id, -7);
}

TEST_F(AttributeIdsTest, NoSchemaAccessorLeavesTheIdentifiersAsTheyWere) {
  const std::int32_t before = ATTR_ID_A11_SID;
  ResolveAttributeIdentifiers(NoSchema);
  EXPECT_EQ(ATTR_ID_A11_SID, before);
}

}  // namespace
