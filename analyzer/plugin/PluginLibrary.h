// The plug-in as the host sees it: a shared library loaded by path, known
// only by its two exported functions.
#pragma once

#include <memory>
#include <string>

#include "host/ProtocolDecoder.h"

namespace qvanalyze {

struct DecoderDestroyer {
  void operator()(IQvoProtocolDecoder* decoder) const noexcept { decoder->Destroy(); }
};
using DecoderObject = std::unique_ptr<IQvoProtocolDecoder, DecoderDestroyer>;

class PluginLibrary {
 public:
  // Throws AnalyzerError when the library does not load or lacks one of the
  // two functions.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const noexcept { return path_; }

  // The configuration document: asked for its size first, then for the text.
  std::string XmlConfig() const;

  // A new decoder object, which the caller owns; decoder objects must be
  // destroyed before the library.
  DecoderObject CreateDecoder() const;

 private:
  std::string path_;
  void* handle_;
  QvoProtocolModuleGetDecoderFunction getDecoder_;
  QvoProtocolModuleGetXMLConfigFunction getXmlConfig_;
};

}  // namespace qvanalyze
