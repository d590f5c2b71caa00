#include "analyzer/parse/PortBindings.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <strings.h>

#include "analyzer/base/AnalyzerError.h"

namespace qvanalyze {

namespace {

// Element names carry a namespace prefix that the document does not
// declare; they are matched by their local part.
bool HasLocalName(const pugi::xml_node& node, const char* localName) {
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon != nullptr ? colon + 1 : name, localName) == 0;
}

bool IsUdpPortBinding(const pugi::xml_node& binding) {
  return strcasecmp(binding.attribute("Host").value(), "UDP") == 0 &&
         std::strcmp(binding.attribute("Type").value(), "TCP/UDP Port") == 0;
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

PortBindings PortBindings::FromXmlConfig(std::string_view document, const std::string& source) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer(document.data(), document.size());
  if (!parsed) {
    throw AnalyzerError(source + ": configuration document is not XML (" + parsed.description() + " at offset " +
                        std::to_string(parsed.offset) + ")");
  }
  const pugi::xml_node root = xml.document_element();
  if (!HasLocalName(root, "ProtocolDecoder")) {
    throw AnalyzerError(source + ": configuration document has no ProtocolDecoder element");
  }

  PortBindings bindings;
  for (const pugi::xml_node& binding : root.children()) {
    if (binding.type() != pugi::node_element || !HasLocalName(binding, "Binding") || !IsUdpPortBinding(binding)) {
      continue;
    }
    const char* value = binding.attribute("Value").value();
    std::uint16_t port = 0;
    if (!ParsePort(value, port)) {
      throw AnalyzerError(source + ": configuration binds the invalid UDP port '" + std::string(value) + "'");
    }
    if (!bindings.bound_.test(port)) bindings.ports_.push_back(port);
    bindings.bound_.set(port);
  }
  if (bindings.ports_.empty()) throw AnalyzerError(source + ": configuration document binds no UDP port");
  return bindings;
}

void PortBindings::DecodeAs(std::uint16_t port, std::uint16_t protocolPort) {
  if (!bound_.test(protocolPort)) {
    throw AnalyzerError("decode as port " + std::to_string(protocolPort) + ": the plug-in does not bind it");
  }
  if (bound_.test(port)) return;
  for (auto& [decoded, as] : decodeAs_) {
    if (decoded == port) {
      as = protocolPort;
      return;
    }
  }
  decodedAs_.set(port);
  decodeAs_.emplace_back(port, protocolPort);
}

std::uint16_t PortBindings::PluginPort(std::uint16_t port) const noexcept {
  if (!decodedAs_.test(port)) return port;
  for (const auto& [decoded, as] : decodeAs_) {
    if (decoded == port) return as;
  }
  return port;
}

}  // namespace qvanalyze
