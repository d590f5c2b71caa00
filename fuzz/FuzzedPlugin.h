// The plug-in as the capture fuzzers and their replay load it: by path, as
// the analyzer loads it, with the ports it binds and port 6990 decoded as
// A11, as -d udp.port==6990,a11 asks.
#pragma once

#include <string>

#include "analyzer/parse/PortBindings.h"
#include "analyzer/plugin/PluginLibrary.h"

namespace fuzz {

struct LoadedPlugin {
  explicit LoadedPlugin(const std::string& path) : library(path), bindings(BindingsOf(library, path)) {}

  qvanalyze::PluginLibrary library;
  qvanalyze::PortBindings bindings;

 private:
  static qvanalyze::PortBindings BindingsOf(const qvanalyze::PluginLibrary& library, const std::string& path) {
    qvanalyze::PortBindings bindings = qvanalyze::PortBindings::FromXmlConfig(library.XmlConfig(), path);
    bindings.DecodeAs(6990, 699);
    return bindings;
  }
};

}  // namespace fuzz
