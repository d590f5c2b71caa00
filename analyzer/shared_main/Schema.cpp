// The host's attribute schema: a fixed set of attribute names, each with a
// stable identifier; an unknown name gets -1.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

#include "analyzer/shared_main/SchemaIntrospection.h"

namespace {

constexpr std::int32_t kFirstIdentifier = 1001;

// The identifiers run from kFirstIdentifier in the order of the attribute
// table's rows.
constexpr auto kSchema = [] {
  std::array<qvo_shared::SchemaAttribute, std::size(qvo_shared::kAttributes)> schema{};
  for (std::size_t index = 0; index < schema.size(); ++index) {
    schema[index] = {qvo_shared::kAttributes[index], kFirstIdentifier + static_cast<std::int32_t>(index)};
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

std::span<const SchemaAttribute> SchemaAttributes() { return kSchema; }

}  // namespace qvo_shared
