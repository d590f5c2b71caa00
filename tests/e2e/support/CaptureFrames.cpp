#include "tests/e2e/support/CaptureFrames.h"

#include <rapidjson/document.h>

#include <stdexcept>

#include "analyzer/capture/CaptureSource.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::string FrameImageLine(const qvanalyze::FrameImage& frame) {
  std::string decimals = std::to_string(frame.fraction);
  decimals.insert(0, static_cast<std::size_t>(std::max(0, frame.fractionDigits - static_cast<int>(decimals.size()))),
                  '0');
  decimals.resize(9, '0');
  return std::to_string(frame.seconds) + "." + decimals + " link " + std::to_string(frame.dataLinkType) + " wire " +
         std::to_string(frame.wireLength) + " " + Hex(frame.bytes);
}

std::vector<std::string> FramesRead(const std::vector<std::string>& paths) {
  qvanalyze::CaptureSource source = qvanalyze::CaptureSource::OpenFiles(paths);
  std::vector<std::string> frames;
  qvanalyze::CapturedFrame frame;
  while (source.Next(frame) == qvanalyze::CaptureSource::Result::Frame) frames.push_back(FrameImageLine(frame));
  return frames;
}

std::vector<std::string> TsharkFrames(const std::string& path) {
  const ProcessResult result = RunProgram("/usr/bin/tshark", {"-r", path, "-T", "json", "-x", "-j", "frame"});
  if (result.exitStatus != 0) throw std::runtime_error("tshark -r " + path + ": " + result.err);
  rapidjson::Document document;
  document.Parse(result.out.c_str());
  if (document.HasParseError() || !document.IsArray()) throw std::runtime_error("tshark: not JSON: " + path);
  std::vector<std::string> frames;
  for (const auto& packet : document.GetArray()) {
    const auto& layers = packet["_source"]["layers"];
    const auto& frame = layers["frame"];
    frames.push_back(std::string(frame["frame.time_epoch"].GetString()) + " wire " + frame["frame.len"].GetString() +
                     " captured " + frame["frame.cap_len"].GetString() + " encapsulation " +
                     frame["frame.encap_type"].GetString() + " " + layers["frame_raw"][0].GetString());
  }
  return frames;
}

}  // namespace e2e
