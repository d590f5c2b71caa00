#include "tests/e2e/support/TsharkOracle.h"

#include <rapidjson/document.h>

#include <sstream>
#include <stdexcept>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {

namespace {

// The Identification follows the addresses: at offset 16 in a Registration
// Request, 12 in the other messages.
std::uint64_t IdentificationIn(const std::vector<std::uint8_t>& payload) {
  const std::size_t offset = !payload.empty() && payload[0] == 1 ? 16 : 12;
  std::uint64_t identification = 0;
  for (std::size_t index = offset; index < offset + 8 && index < payload.size(); ++index) {
    identification = (identification << 8) | payload[index];
  }
  return identification;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DecodedValues& values) {
  return out << "frame " << values.frame << " " << values.sourcePort << "->" << values.destinationPort << " "
             << values.payloadBytes << " bytes, type " << values.messageType << ", identification " << std::hex
             << values.identification << std::dec;
}

std::vector<DecodedValues> TsharkDecodes(const std::string& capture, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = options;
  // The last occurrence of a UDP field is the innermost datagram's.
  const std::vector<std::string> fields = {"-r", capture, "-Y", "a11 || mip", "-T", "fields", "-E", "occurrence=l",
                                           "-e", "frame.number", "-e", "udp.srcport", "-e", "udp.dstport",
                                           "-e", "udp.payload"};
  arguments.insert(arguments.end(), fields.begin(), fields.end());
  const ProcessResult result = RunProgram("/usr/bin/tshark", arguments);
  if (result.exitStatus != 0) throw std::runtime_error("tshark: " + result.err);
  std::vector<DecodedValues> decoded;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream columns(line);
    DecodedValues values;
    std::string payloadHex;
    columns >> values.frame >> values.sourcePort >> values.destinationPort >> payloadHex;
    const std::vector<std::uint8_t> payload = FromHex(payloadHex);
    values.payloadBytes = payload.size();
    values.messageType = payload.empty() ? 0 : payload[0];
    values.identification = IdentificationIn(payload);
    decoded.push_back(values);
  }
  return decoded;
}

std::string TsharkFields(const std::string& capture, const std::string& filter,
                         const std::vector<std::string>& fields) {
  std::vector<std::string> arguments = {"-r", capture, "-Y", filter, "-T", "fields"};
  for (const std::string& field : fields) arguments.insert(arguments.end(), {"-e", field});
  const ProcessResult result = RunProgram("/usr/bin/tshark", arguments);
  if (result.exitStatus != 0) throw std::runtime_error("tshark: " + result.err);
  return result.out;
}

std::vector<DecodedValues> ValuesOfJsonLines(const std::string& jsonLines) {
  std::vector<DecodedValues> decoded;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    if (document.HasParseError() || !document.IsObject()) throw std::runtime_error("not JSON: " + line);
    DecodedValues values;
    values.frame = document["frame"].GetUint64();
    values.sourcePort = document["sport"].GetUint();
    values.destinationPort = document["dport"].GetUint();
    values.payloadBytes = document["bytes"].GetUint64();
    for (const auto& attribute : document["attributes"].GetArray()) {
      const std::string name = attribute["name"].GetString();
      if (name == "ATTR_ID_A11_MESSAGE_TYPE" || name == "ATTR_ID_MIP_MESSAGE_TYPE") {
        values.messageType = attribute["value"].GetUint();
      } else if (name == "ATTR_ID_MIP_IDENTIFICATION" || name == "ATTR_ID_A11_IDENTIFICATION") {
        values.identification = attribute["value"].GetUint64();
      }
    }
    decoded.push_back(values);
  }
  return decoded;
}

std::vector<DecodedValues> AnalyzerDecodes(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"--json", "--no-text"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ProcessResult result = RunProgram(Analyzer(), all);
  if (result.exitStatus != 0) throw std::runtime_error("qvo-analyze: " + result.err);
  return ValuesOfJsonLines(result.out);
}

}  // namespace e2e
