// Loads the plug-in by path as a host does, drives it through one scenario
// and prints what happened: the calls made, their results and every COM call
// and logging-service event they caused, in order.
//
//   qv_plugin_probe PLUGIN SCENARIO
//
// with SCENARIO one of load-unload, xml-first, decoder-first, no-service,
// logging-service, overlapping-first-calls.
#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/logservice/LoggingService.h"
#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/ProtocolDecoder.h"
#include "platform/ComTrace.h"
#include "tests/support/ComEvents.h"
#include "tests/support/FakeLogService.h"
#include "tests/support/HostFakes.h"

namespace {

// A Registration Request with no extensions.
const std::vector<BYTE> kRegistrationRequest = {
    0x01, 0x00, 0x07, 0x08, 10, 0, 0, 1, 10, 0, 0, 2, 10, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8,
};

// A Registration Reply, whose status text the plug-in asks the host for:
// decoding it with text on must not keep the library from unloading.
const std::vector<BYTE> kRegistrationReply = {
    0x03, 0x00, 0x07, 0x08, 10, 0, 0, 1, 10, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8,
};

class Probe {
 public:
  explicit Probe(const char* pluginPath) : pluginPath_(pluginPath) {}

  bool Load() {
    const std::uint64_t callsBefore = qv_com::ComCallCount();
    plugin_ = dlopen(pluginPath_, RTLD_NOW | RTLD_LOCAL);
    if (plugin_ == nullptr) {
      std::cout << "cannot load: " << dlerror() << "\n";
      return false;
    }
    const std::vector<std::string> lookups = qvo_shared::SchemaLookups();
    std::cout << "> load: " << lookups.size() << " schema lookups, " << qv_com::ComCallCount() - callsBefore
              << " COM calls\n";
    std::cout << "schema lookups:";
    for (const std::string& name : lookups) std::cout << " " << name;
    std::cout << "\n";
    getDecoder_ = reinterpret_cast<QvoProtocolModuleGetDecoderFunction>(dlsym(plugin_, kGetDecoderFunctionName));
    getXmlConfig_ =
        reinterpret_cast<QvoProtocolModuleGetXMLConfigFunction>(dlsym(plugin_, kGetXmlConfigFunctionName));
    if (getDecoder_ == nullptr || getXmlConfig_ == nullptr) {
      std::cout << "missing exported functions\n";
      return false;
    }
    return true;
  }

  void Unload() {
    std::cout << "> unload\n";
    dlclose(plugin_);
    PrintEvents();
  }

  std::int32_t XmlSizeQuery() {
    std::int32_t length = -1;
    const HRESULT result = getXmlConfig_(nullptr, 0, &length);
    std::cout << "> GetXMLConfig(null, 0, &length) = " << test::HresultName(result) << ", length " << length << "\n";
    PrintEvents();
    return length;
  }

  void XmlDocument(std::int32_t size) {
    std::string buffer(static_cast<std::size_t>(size), '\0');
    std::int32_t length = -1;
    const HRESULT result = getXmlConfig_(buffer.data(), size, &length);
    std::cout << "> GetXMLConfig(buffer, " << size << ", &length) = " << test::HresultName(result) << ", length "
              << length << "\n"
              << buffer.c_str();
    PrintEvents();
  }

  IQvoProtocolDecoder* GetDecoder(bool withPointer) {
    IQvoProtocolDecoder* decoder = nullptr;
    const HRESULT result = getDecoder_(0, withPointer ? &decoder : nullptr);
    std::cout << "> GetDecoder(0, " << (withPointer ? "&decoder" : "null") << ") = " << test::HresultName(result)
              << "\n";
    PrintEvents();
    return decoder;
  }

  void Decode(const char* name, IQvoProtocolDecoder* decoder, std::uint16_t port, const std::vector<BYTE>& payload) {
    test::RecordingSink sink;
    test::TextRecord text;
    test::FakeContext context(&sink, &text.record);
    test::FakeBuffer buffer(payload);
    QvoDecodeRequest request = test::MakeRequest(&context, -1, port, port);
    const HRESULT result = decoder->Decode(&buffer, &sink, &request, &context);
    std::cout << "> " << name << " Decode on port " << port << " = " << test::HresultName(result) << ", offset "
              << buffer.GetOffset() << ", first attribute "
              << (sink.calls.empty() ? "none" : test::Describe(sink.calls.front())) << "\n";
    PrintEvents();
  }

  // `callers` threads make their first calls at the same moment, half of
  // them asking for a decoder and half for the configuration.
  void OverlappingFirstCalls(int callers) {
    std::latch start(callers);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
      threads.emplace_back([this, &start, caller] {
        start.arrive_and_wait();
        if (caller % 2 == 0) {
          IQvoProtocolDecoder* decoder = nullptr;
          if (getDecoder_(0, &decoder) == S_OK) decoder->Destroy();
        } else {
          std::int32_t length = 0;
          getXmlConfig_(nullptr, 0, &length);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::cout << "> " << callers << " overlapping first calls\n";
    PrintEvents();
  }

  void PrintEvents() {
    std::cout << events.Text();
    events.Clear();
  }

  test::EventLog events;

 private:
  const char* pluginPath_;
  void* plugin_ = nullptr;
  QvoProtocolModuleGetDecoderFunction getDecoder_ = nullptr;
  QvoProtocolModuleGetXMLConfigFunction getXmlConfig_ = nullptr;
};

void DecoderFirst(Probe& probe) {
  probe.GetDecoder(false);
  IQvoProtocolDecoder* first = probe.GetDecoder(true);
  IQvoProtocolDecoder* second = probe.GetDecoder(true);
  std::cout << "distinct decoders: " << (first != nullptr && second != nullptr && first != second ? "yes" : "no")
            << "\n";
  probe.Decode("first", first, 434, kRegistrationRequest);
  probe.Decode("second", second, 699, kRegistrationReply);
  first->Destroy();
  second->Destroy();
  probe.XmlSizeQuery();
}

void XmlFirst(Probe& probe) {
  const std::int32_t size = probe.XmlSizeQuery();
  probe.XmlDocument(size);
  probe.GetDecoder(true)->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qv_plugin_probe PLUGIN SCENARIO\n";
    return 2;
  }
  const std::string scenario = argv[2];
  // The host's own apartment, in which it offers its logging service.
  CoInitialize(nullptr);
  Probe probe(argv[1]);
  std::optional<test::FakeLogService> fakeService;
  std::optional<qvo_log::LoggingServiceRegistration> loggingService;
  if (scenario == "logging-service") {
    loggingService.emplace(stdout, 0);
  } else if (scenario != "no-service") {
    fakeService.emplace(probe.events, test::FakeServiceBehaviour{});
  }
  int status = 0;
  {
    const test::ComCallRecorder recorder(probe.events);
    if (!probe.Load()) return 1;
    if (scenario == "xml-first") {
      XmlFirst(probe);
    } else if (scenario == "decoder-first" || scenario == "no-service" || scenario == "logging-service") {
      DecoderFirst(probe);
    } else if (scenario == "overlapping-first-calls") {
      probe.OverlappingFirstCalls(8);
      probe.XmlDocument(probe.XmlSizeQuery());
    } else if (scenario != "load-unload") {
      std::cout << "unknown scenario " << scenario << "\n";
      status = 2;
    }
    probe.Unload();
  }
  fakeService.reset();
  loggingService.reset();
  CoUninitialize();
  return status;
}
