// The description of the decoder that the host reads: its name, family,
// version and vendor, and the port bindings that route payloads to it,
// written as an XML document.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Types.h"

struct CProtocolBinding {
  std::int32_t Value;  // the port number
  std::string Host;    // the protocol that carries the decoded one
  std::string Type;    // what kind of value Value is
  std::string Name;    // a label; may be empty
};

// A binding as a constant table holds it.
struct CProtocolBindingDefinition {
  std::int32_t value;
  const char* host;
  const char* type;
  const char* name;
};

class CProtocolDecoderConfig {
 public:
  // `reference` is the number of the family's document that defines the
  // protocol; it is kept but not written.
  CProtocolDecoderConfig(const char* family, const char* reference, const char* name, std::uint32_t version,
                         const char* vendor);
  CProtocolDecoderConfig(const CProtocolDecoderConfig&) = delete;
  CProtocolDecoderConfig& operator=(const CProtocolDecoderConfig&) = delete;

  // Appends one binding, copying the texts.
  void AddBinding(std::int32_t value, const char* host, const char* type, const char* name);

  // Adds `bindings`, in order, when the list is empty. Only the first call
  // that completes looks; calls that overlap it wait until it is done, and
  // later calls cost one check of a flag, so the list can be read without a
  // lock afterwards. A call that fails for want of memory adds nothing.
  void AddBindingsOnce(std::span<const CProtocolBindingDefinition> bindings);

  // Builds the document and hands it over: with a `buffer` and a positive
  // `size`, at most `size` - 1 characters and a NUL, and the document's
  // length in `length`; otherwise nothing, and the size the document needs
  // with its NUL in `length`. A null `length` receives nothing.
  HRESULT WriteXML(char* buffer, std::int32_t size, std::int32_t* length) const;

  // The document itself.
  std::string BuildXML() const;

  std::string Family;
  std::string Reference;
  std::string Name;
  std::uint32_t Version;  // major number in the high 16 bits, minor in the low
  std::string Vendor;
  std::vector<CProtocolBinding> Bindings;

 private:
  std::atomic<bool> m_bindingsAdded{false};
  std::mutex m_bindingsLock;
};
