// What tshark and qvo-analyze each decode from the same capture, frame by
// frame, in values both report alike: the frame number, the UDP ports, the
// payload's length, its message type and its Identification.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct DecodedValues {
  std::uint64_t frame = 0;
  unsigned sourcePort = 0;
  unsigned destinationPort = 0;
  std::size_t payloadBytes = 0;
  unsigned messageType = 0;
  std::uint64_t identification = 0;

  bool operator==(const DecodedValues&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DecodedValues& values);

// The frames tshark dissects as A11 or Mobile IP; `options` go before -r
// (for example "-d", "udp.port==6990,a11").
std::vector<DecodedValues> TsharkDecodes(const std::string& capture, const std::vector<std::string>& options = {});

// tshark's -T fields output for the frames `filter` selects: one line a
// frame, the values of `fields` separated by tabs.
std::string TsharkFields(const std::string& capture, const std::string& filter, const std::vector<std::string>& fields);

// The frames qvo-analyze decodes with the real plug-in, from --json output
// run with `arguments` (captures included).
std::vector<DecodedValues> AnalyzerDecodes(const std::vector<std::string>& arguments);
// The same from JSON Lines already written.
std::vector<DecodedValues> ValuesOfJsonLines(const std::string& jsonLines);

}  // namespace e2e
