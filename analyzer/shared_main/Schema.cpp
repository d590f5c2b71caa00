// The host's attribute schema: a fixed set of attribute names, each with a
// stable identifier and the form its value is shown in; an unknown name
// gets -1.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "analyzer/shared_main/SchemaIntrospection.h"

namespace {

constexpr std::int32_t kFirstIdentifier = 1001;

using qvo_shared::DisplayForm;
using qvo_shared::SchemaAttribute;

// The attributes in identifier order, each with the form its value is shown in.
constexpr std::array<SchemaAttribute, 38> kSchemaAttributes = {{
    {"ATTR_ID_A11_MESSAGE_TYPE", DisplayForm::Number},
    {"ATTR_ID_A11_REG_REPLY_CODE", DisplayForm::Number},
    {"ATTR_ID_A11_REG_UPDATE_STATUS", DisplayForm::Number},
    {"ATTR_ID_A11_PSI", DisplayForm::Number},
    {"ATTR_ID_PSI", DisplayForm::Number},
    {"ATTR_ID_CDMA_IMSI", DisplayForm::Imsi},
    {"ATTR_ID_FOR_RC_FCH", DisplayForm::Number},
    {"ATTR_ID_REV_RC_FCH", DisplayForm::Number},
    {"ATTR_ID_CDMA_BSID", DisplayForm::Bsid},
    {"ATTR_ID_CDMA_A11_RECTYPE", DisplayForm::Number},
    {"ATTR_ID_CDMA_A11_SEQNUM", DisplayForm::Number},
    {"ATTR_ID_CDMA_USERZONE", DisplayForm::Number},
    {"ATTR_ID_CDMA_QOS", DisplayForm::Number},
    {"ATTR_ID_A11_CDMA_SERVICE_OPTION", DisplayForm::Number},
    {"ATTR_ID_A11_CDMA_FOR_RC_FCH", DisplayForm::Number},
    {"ATTR_ID_A11_CDMA_REV_RC_FCH", DisplayForm::Number},
    {"ATTR_ID_A11_SESSION_LIFETIME", DisplayForm::Number},
    {"ATTR_ID_MOB_EVENT_INDICATOR", DisplayForm::Number},
    {"ATTR_ID_A11_PANID", DisplayForm::Number},
    {"ATTR_ID_A11_CANID", DisplayForm::Number},
    {"ATTR_ID_A11_PCF_MSG", DisplayForm::Number},
    {"ATTR_ID_A11_PDSN_MSG", DisplayForm::Number},
    {"ATTR_ID_CONN_DURATION", DisplayForm::Number},
    {"ATTR_ID_A11_SID", DisplayForm::Number},
    {"ATTR_ID_A11_NID", DisplayForm::Number},
    {"ATTR_ID_A11_CELL_ID", DisplayForm::Number},
    {"ATTR_ID_A11_SECTOR", DisplayForm::Number},
    {"ATTR_ID_MIP_MESSAGE_TYPE", DisplayForm::Number},
    {"ATTR_ID_MIP_REG_REPLY_CODE", DisplayForm::Number},
    {"ATTR_ID_MIP_REG_UPDATE_STATUS", DisplayForm::Number},
    {"ATTR_ID_MIP_SESSION_LIFETIME", DisplayForm::Number},
    {"ATTR_ID_MIP_EXTENSION", DisplayForm::Number},
    {"ATTR_ID_MIP_MOBILE_NODE_NAI", DisplayForm::Text},
    {"ATTR_ID_MIP_HOME_ADDRESS", DisplayForm::Ipv4Address},
    {"ATTR_ID_MIP_HOME_AGENT", DisplayForm::Ipv4Address},
    {"ATTR_ID_MIP_CARE_OF_ADDRESS", DisplayForm::Ipv4Address},
    {"ATTR_ID_MIP_IDENTIFICATION", DisplayForm::Identification},
    {"ATTR_ID_MIP_MN_FA_CHALLENGE", DisplayForm::Text},
}};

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
    for (std::size_t index = 0; index < kSchemaAttributes.size(); ++index) {
      if (std::strcmp(kSchemaAttributes[index].name, name) == 0) return kFirstIdentifier + static_cast<std::int32_t>(index);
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
  if (index < 0 || index >= static_cast<std::int64_t>(kSchemaAttributes.size())) return nullptr;
  return &kSchemaAttributes[static_cast<std::size_t>(index)];
}

}  // namespace

const char* SchemaAttributeName(std::int32_t id) {
  const SchemaAttribute* attribute = FindAttribute(id);
  return attribute != nullptr ? attribute->name : nullptr;
}

DisplayForm SchemaDisplayForm(std::int32_t id) {
  const SchemaAttribute* attribute = FindAttribute(id);
  return attribute != nullptr ? attribute->form : DisplayForm::Number;
}

std::span<const SchemaAttribute> SchemaAttributes() { return kSchemaAttributes; }

}  // namespace qvo_shared
