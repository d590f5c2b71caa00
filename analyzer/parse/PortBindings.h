// The UDP ports a plug-in asks for, taken from its configuration document.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvanalyze {

class PortBindings {
 public:
  // Reads the Binding elements of the document's root element and keeps
  // the UDP port bindings. Throws AnalyzerError naming `source` when the
  // text is not XML, a binding's port is not a port number, or no UDP port
  // is bound at all.
  static PortBindings FromXmlConfig(std::string_view document, const std::string& source);

  // Datagrams to or from `port` are handed to the plug-in as if on
  // `protocolPort`, which it binds (tshark's "decode as"). Throws
  // AnalyzerError when it does not bind `protocolPort`.
  void DecodeAs(std::uint16_t port, std::uint16_t protocolPort);

  bool Binds(std::uint16_t port) const noexcept { return bound_.test(port) || decodedAs_.test(port); }
  bool BindsEither(std::uint16_t first, std::uint16_t second) const noexcept {
    return Binds(first) || Binds(second);
  }
  // The port the plug-in is told for `port`: a bound port is itself, a port
  // decoded as another gives that one.
  std::uint16_t PluginPort(std::uint16_t port) const noexcept;
  // The bound ports in the document's order.
  const std::vector<std::uint16_t>& Ports() const noexcept { return ports_; }

 private:
  std::bitset<65536> bound_;
  std::vector<std::uint16_t> ports_;
  std::bitset<65536> decodedAs_;
  // (port, protocol port) for each port decoded as another.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> decodeAs_;
};

}  // namespace qvanalyze
