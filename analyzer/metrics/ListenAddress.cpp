/*
 * Turns an option's text into a ListenAddress and back. ParseListenAddress splits off the port and
 * has inet_pton check the address, which must be numeric as no name is looked up. Whatever does
 * not fit ends in Refuse, which throws.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "analyzer/base/AnalyzerError.h"
#include "analyzer/metrics/MetricsSettings.h"

namespace qvmetrics {

namespace {

[[noreturn]] void Refuse(std::string_view option, std::string_view text, const char* why) {
  throw qvanalyze::AnalyzerError(std::string(option) + " " + std::string(text) + ": " + why);
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text has to be used up: from_chars stops at the x of 80x without an error. It
  // reports 65536 as out of range for 16 bits.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string ListenAddress::ToString() const {
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

ListenAddress ParseListenAddress(std::string_view text, std::string_view option) {
  ListenAddress where;
  std::string_view port = text;
  if (text.starts_with('[')) {
    // In [::1]:9464 the mark is found at 4, so the address is the 3 characters from 1 and the port
    // starts at 6.
    const std::size_t close = text.find("]:");
    in6_addr parsed{};
    if (close == std::string_view::npos) Refuse(option, text, "expected [IPV6-ADDRESS]:PORT");
    where.address = std::string(text.substr(1, close - 1));
    where.ipv6 = true;
    port = text.substr(close + 2);
    if (inet_pton(AF_INET6, where.address.c_str(), &parsed) != 1) Refuse(option, text, "not an IPv6 address");
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    in_addr parsed{};
    where.address = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    // An unbracketed ::1:9464 is split at its last colon and refused here, as ::1 is not IPv4.
    if (inet_pton(AF_INET, where.address.c_str(), &parsed) != 1) {
      Refuse(option, text, "not an IPv4 address (an IPv6 one goes in brackets: [::1]:PORT)");
    }
  }
  if (!ParsePort(port, where.port)) Refuse(option, text, "expected [ADDRESS:]PORT, the port from 0 to 65535");
  return where;
}

}  // namespace qvmetrics
