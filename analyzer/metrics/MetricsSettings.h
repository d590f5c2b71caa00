// What the command line sets of the monitoring counters: where the endpoint
// listens, and how many peers have series of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvmetrics {

// Peers with series of their own unless --metrics-peers says otherwise,
// and the most it may say: every series is served at every scrape.
inline constexpr std::size_t kDefaultNamedPeers = 20;
inline constexpr std::size_t kMostNamedPeers = 1000;

// Where the endpoint listens: "[ADDR:]PORT", the address numeric, an IPv6
// one in brackets; 127.0.0.1 unless another is given; port 0 for one the
// system picks.
struct ListenAddress {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  bool ipv6 = false;

  // "127.0.0.1:9464", "[::1]:9464".
  std::string ToString() const;
};

// Throws AnalyzerError (status 2) naming `option` for anything else.
ListenAddress ParseListenAddress(std::string_view text, std::string_view option);

}  // namespace qvmetrics
