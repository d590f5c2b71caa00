#include "module/ProtocolDecoderConfig.h"

#include <locale>
#include <sstream>

#include "platform/Win32.h"

CProtocolDecoderConfig::CProtocolDecoderConfig(const char* family, const char* reference, const char* name,
                                               std::uint32_t version, const char* vendor)
    : Family(family), Reference(reference), Name(name), Version(version), Vendor(vendor) {}

void CProtocolDecoderConfig::AddBinding(std::int32_t value, const char* host, const char* type, const char* name) {
  Bindings.push_back(CProtocolBinding{value, host, type, name});
}

void CProtocolDecoderConfig::AddBindingsOnce(std::span<const CProtocolBindingDefinition> bindings) {
  if (m_bindingsAdded.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> lock(m_bindingsLock);
  if (m_bindingsAdded.load(std::memory_order_relaxed)) return;
  if (Bindings.empty()) {
    try {
      for (const CProtocolBindingDefinition& binding : bindings) {
        AddBinding(binding.value, binding.host, binding.type, binding.name);
      }
    } catch (...) {
      Bindings.clear();
      throw;
    }
  }
  m_bindingsAdded.store(true, std::memory_order_release);
}

namespace {

void WriteAttribute(std::ostream& out, const char* name, const std::string& value) {
  out << ' ' << name << "=\"" << value << '"';
}

}  // namespace

std::string CProtocolDecoderConfig::BuildXML() const {
  std::ostringstream out;
  // Numbers are written without any grouping, whatever locale the host set.
  out.imbue(std::locale::classic());
  out << "<?xml version=\"1.0\"?>\n";
  out << "<Quilvo:ProtocolDecoder";
  WriteAttribute(out, "Name", Name);
  WriteAttribute(out, "Family", Family);
  out << " Version=\"" << (Version >> 16) << '.' << (Version & 0xFFFFu) << '"';
  WriteAttribute(out, "Vendor", Vendor);
  out << ">\n";
  for (const CProtocolBinding& binding : Bindings) {
    out << "<Quilvo:Binding Value=\"" << static_cast<std::uint32_t>(binding.Value) << '"';
    WriteAttribute(out, "Host", binding.Host);
    WriteAttribute(out, "Type", binding.Type);
    if (!binding.Name.empty()) WriteAttribute(out, "Name", binding.Name);
    out << "/>\n";
  }
  out << "</Quilvo:ProtocolDecoder>\n";
  return std::move(out).str();
}

HRESULT CProtocolDecoderConfig::WriteXML(char* buffer, std::int32_t size, std::int32_t* length) const {
  const std::string document = BuildXML();
  const std::int32_t documentLength = lstrlenA(document.c_str());
  // A negative size is no capacity at all, like 0: the caller learns the
  // size it needs.
  if (buffer != nullptr && size > 0) {
    lstrcpynA(buffer, document.c_str(), size);
    if (length != nullptr) *length = documentLength;
  } else if (length != nullptr) {
    *length = documentLength + 1;
  }
  return S_OK;
}
