// The UDP ports a plug-in asks for, taken from its configuration document.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvanalyze {

class PortBindings {
 public:
  // Reads the Binding elements of the document's root element and keeps
  // the UDP port bindings. Throws AnalyzerError naming `source` when the
  // text is not XML, a binding's port is not a port number, or no UDP port
  // is bound at all.
  static PortBindings FromXmlConfig(std::string_view document, const std::string& source);

  bool Binds(std::uint16_t port) const noexcept { return bound_.test(port); }
  bool BindsEither(std::uint16_t first, std::uint16_t second) const noexcept {
    return Binds(first) || Binds(second);
  }
  // The bound ports in the document's order.
  const std::vector<std::uint16_t>& Ports() const noexcept { return ports_; }

 private:
  std::bitset<65536> bound_;
  std::vector<std::uint16_t> ports_;
};

}  // namespace qvanalyze
