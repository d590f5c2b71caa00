#include "analyzer/plugin/PluginLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "analyzer/base/AnalyzerError.h"

namespace qvanalyze {

namespace {

// A configuration document is a few hundred bytes; a size far beyond that
// is a broken plug-in, not a document.
constexpr std::int32_t kLargestXmlConfig = 1 << 20;

std::string LastLoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

template <typename Function>
Function FindFunction(void* handle, const char* name, const std::string& path) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    dlclose(handle);
    throw AnalyzerError("plug-in " + path + ": no function " + name);
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  // Symbols stay local, so that nothing of the plug-in can stand in for the
  // analyzer's own.
  // A name without a slash would be looked for on the library search path;
  // the user means the file of that name here.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw AnalyzerError("plug-in " + path + ": cannot load: " + LastLoaderError());
  getDecoder_ = FindFunction<QvoProtocolModuleGetDecoderFunction>(handle_, kGetDecoderFunctionName, path);
  getXmlConfig_ = FindFunction<QvoProtocolModuleGetXMLConfigFunction>(handle_, kGetXmlConfigFunctionName, path);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

std::string PluginLibrary::XmlConfig() const {
  std::int32_t needed = 0;
  getXmlConfig_(nullptr, 0, &needed);
  if (needed <= 0 || needed > kLargestXmlConfig) {
    throw AnalyzerError("plug-in " + path_ + ": configuration document of implausible size " +
                        std::to_string(needed));
  }
  std::vector<char> buffer(static_cast<std::size_t>(needed), '\0');
  std::int32_t length = 0;
  getXmlConfig_(buffer.data(), needed, &length);
  // The copy is NUL-terminated within the buffer whatever `length` says.
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

DecoderObject PluginLibrary::CreateDecoder() const {
  IQvoProtocolDecoder* decoder = nullptr;
  const HRESULT result = getDecoder_(0, &decoder);
  if (FAILED(result) || decoder == nullptr) {
    throw AnalyzerError("plug-in " + path_ + ": no decoder object (result " + std::to_string(result) + ")");
  }
  return DecoderObject(decoder);
}

}  // namespace qvanalyze
