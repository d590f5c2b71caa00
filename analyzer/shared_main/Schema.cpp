// The host's attribute schema: a fixed set of attribute names, each with a
// stable identifier; an unknown name gets -1.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

#include "analyzer/shared_main/FormatIntrospection.h"
#include "analyzer/shared_main/SchemaIntrospection.h"

namespace {

constexpr std::int32_t kFirstIdentifier = 1001;

constexpr const char kA11[] = "3GPP2 A11";
constexpr const char kMobileIp[] = "Mobile IP";

using Role = qvo_shared::AttributeRole;
using Display = qvo_shared::DisplayForm;
using qvo_shared::kFormatGroupExtensionType;
using qvo_shared::kFormatGroupMessageType;
using qvo_shared::kFormatGroupUpdateStatusValue;

struct SchemaRow {
  const char* name;
  const char* protocol = nullptr;
  Role role = Role::None;
  FormatGroup labels = qvo_shared::kNoFormatGroup;
  qvo_shared::DisplayForm display = qvo_shared::DisplayForm::Number;
};

// The identifiers run from kFirstIdentifier in the order of the rows.
constexpr SchemaRow kRows[] = {
    {"ATTR_ID_A11_MESSAGE_TYPE", kA11, Role::MessageType, kFormatGroupMessageType},
    {"ATTR_ID_A11_REG_REPLY_CODE", kA11, Role::ReplyCode, kFormatGroupA11ReplyCode},
    {"ATTR_ID_A11_REG_UPDATE_STATUS", kA11, Role::UpdateStatus, kFormatGroupUpdateStatusValue},
    {"ATTR_ID_A11_PSI"},
    {"ATTR_ID_PSI"},
    {.name = "ATTR_ID_CDMA_IMSI", .display = Display::Imsi},
    {"ATTR_ID_FOR_RC_FCH"},
    {"ATTR_ID_REV_RC_FCH"},
    {.name = "ATTR_ID_CDMA_BSID", .display = Display::Bsid},
    {"ATTR_ID_CDMA_A11_RECTYPE"},
    {"ATTR_ID_CDMA_A11_SEQNUM"},
    {"ATTR_ID_CDMA_USERZONE"},
    {"ATTR_ID_CDMA_QOS"},
    {"ATTR_ID_A11_CDMA_SERVICE_OPTION"},
    {"ATTR_ID_A11_CDMA_FOR_RC_FCH"},
    {"ATTR_ID_A11_CDMA_REV_RC_FCH"},
    {"ATTR_ID_A11_SESSION_LIFETIME"},
    {"ATTR_ID_MOB_EVENT_INDICATOR"},
    {"ATTR_ID_A11_PANID"},
    {"ATTR_ID_A11_CANID"},
    {"ATTR_ID_A11_PCF_MSG"},
    {"ATTR_ID_A11_PDSN_MSG"},
    {"ATTR_ID_CONN_DURATION"},
    {"ATTR_ID_A11_SID"},
    {"ATTR_ID_A11_NID"},
    {"ATTR_ID_A11_CELL_ID"},
    {"ATTR_ID_A11_SECTOR"},
    {"ATTR_ID_MIP_MESSAGE_TYPE", kMobileIp, Role::MessageType, kFormatGroupMessageType},
    {"ATTR_ID_MIP_REG_REPLY_CODE", kMobileIp, Role::ReplyCode, kFormatGroupMobileIpReplyCode},
    {"ATTR_ID_MIP_REG_UPDATE_STATUS", kMobileIp, Role::UpdateStatus, kFormatGroupUpdateStatusValue},
    {"ATTR_ID_MIP_SESSION_LIFETIME"},
    {"ATTR_ID_MIP_EXTENSION", nullptr, Role::ExtensionType, kFormatGroupExtensionType},
    {.name = "ATTR_ID_MIP_MOBILE_NODE_NAI", .display = Display::Text},
    {.name = "ATTR_ID_MIP_HOME_ADDRESS", .display = Display::Ipv4Address},
    {.name = "ATTR_ID_MIP_HOME_AGENT", .display = Display::Ipv4Address},
    {.name = "ATTR_ID_MIP_CARE_OF_ADDRESS", .display = Display::Ipv4Address},
    {.name = "ATTR_ID_MIP_IDENTIFICATION", .display = Display::Identification},
    {.name = "ATTR_ID_MIP_MN_FA_CHALLENGE", .display = Display::Text},
};

constexpr auto kSchema = [] {
  std::array<qvo_shared::SchemaAttribute, std::size(kRows)> schema{};
  for (std::size_t index = 0; index < schema.size(); ++index) {
    const SchemaRow& row = kRows[index];
    schema[index] = {kFirstIdentifier + static_cast<std::int32_t>(index), row.name, row.protocol, row.role, row.labels,
                     row.display};
  }
  return schema;
}();

class Schema final : public IQvoSchemaAccessor2 {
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
    if (name == nullptr) return -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (lookups_.size() < qvo_shared::kRecordedSchemaLookups) lookups_.emplace_back(name);
    }
    for (const qvo_shared::SchemaAttribute& attribute : kSchema) {
      if (std::strcmp(attribute.name, name) == 0) return attribute.id;
    }
    return -1;
  }

  std::vector<std::string> Lookups() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lookups_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lookups_;
};

Schema& TheSchema() {
  static Schema schema;
  return schema;
}

std::atomic_int g_accessorRequests{0};

}  // namespace

extern "C" QVOSHAREDMAIN_API IQvoSchemaAccessor2* GetSchemaDefsDynamic() {
  g_accessorRequests.fetch_add(1, std::memory_order_relaxed);
  return &TheSchema();
}

namespace qvo_shared {

std::vector<std::string> SchemaLookups() { return TheSchema().Lookups(); }

int SchemaAccessorRequests() { return g_accessorRequests.load(std::memory_order_relaxed); }

namespace {

const SchemaAttribute* FindAttribute(std::int32_t id) {
  const std::int64_t index = static_cast<std::int64_t>(id) - kFirstIdentifier;
  if (index < 0 || index >= static_cast<std::int64_t>(kSchema.size())) return nullptr;
  return &kSchema[static_cast<std::size_t>(index)];
}

}  // namespace

const char* SchemaAttributeName(std::int32_t id) {
  const SchemaAttribute* attribute = FindAttribute(id);
  return attribute != nullptr ? attribute->name : nullptr;
}

DisplayForm SchemaDisplayForm(std::int32_t id) {
  const SchemaAttribute* attribute = FindAttribute(id);
  return attribute != nullptr ? attribute->display : DisplayForm::Number;
}

std::span<const SchemaAttribute> SchemaAttributes() { return kSchema; }

}  // namespace qvo_shared
