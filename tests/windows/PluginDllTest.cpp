// Loads the built DLL as a Windows host does, by name from the folder of this
// program, and reads its version resource with the system's own functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ProtocolDecoder.h"
#include "tests/support/HostFakes.h"
#include "tests/support/ProjectVersion.h"

namespace {

std::string PluginPath() {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string path(program, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + QV_PLUGIN_FILE_NAME;
}

class VersionResource {
 public:
  explicit VersionResource(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool Found() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
  // A string entry of the U.S. English, Unicode table, or "(missing)".
  std::string Entry(const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(data_.data(), path.c_str(), &value, &length)) return "(missing)";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<BYTE> data_;
};

TEST(PluginDll, CarriesItsVersionResource) {
  VersionResource resource(PluginPath());
  ASSERT_TRUE(resource.Found()) << PluginPath();
  const VS_FIXEDFILEINFO* fixed = resource.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const auto version = test::ProjectVersionNumbers();
  EXPECT_EQ(fixed->dwFileVersionMS, (version[0] << 16) | version[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, (version[2] << 16) | version[3]);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(resource.Entry("FileVersion"), test::ProjectVersionText(','));
  EXPECT_EQ(resource.Entry("FileDescription"), "Protocol Decode for Qvp_RFC_3344_MIP DLL");
  EXPECT_EQ(resource.Entry("InternalName"), "Qvp_RFC_3344_MIP");
  EXPECT_EQ(resource.Entry("OriginalFilename"), "Qvp_RFC_3344_MIP.DLL");
}

// A Registration Request with no extensions.
const std::vector<BYTE> kRegistrationRequest = {
    0x01, 0x00, 0x07, 0x08, 10, 0, 0, 1, 10, 0, 0, 2, 10, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8,
};

TEST(PluginDll, IsFoundByNameAndItsEntryPointsAreCalledAsTheHostCallsThem) {
  HMODULE plugin = LoadLibraryA(QV_PLUGIN_FILE_NAME);
  ASSERT_NE(plugin, nullptr) << GetLastError();
  // GetProcAddress knows no signature: through void* to the host's types.
  const auto getDecoder = reinterpret_cast<QvoProtocolModuleGetDecoderFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin, kGetDecoderFunctionName)));
  const auto getXmlConfig = reinterpret_cast<QvoProtocolModuleGetXMLConfigFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin, kGetXmlConfigFunctionName)));
  ASSERT_NE(getDecoder, nullptr);
  ASSERT_NE(getXmlConfig, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(plugin, "QvoProtocolModuleGetDecoder@8")), nullptr);

  std::int32_t length = -1;
  EXPECT_EQ(getXmlConfig(nullptr, 0, &length), S_OK);
  EXPECT_EQ(length, 282);
  std::string document(static_cast<std::size_t>(length), '\0');
  EXPECT_EQ(getXmlConfig(document.data(), length, &length), S_OK);
  EXPECT_EQ(length, 281);
  EXPECT_EQ(document.find("<Quilvo:Binding Value=\"699\" Host=\"UDP\" Type=\"TCP/UDP Port\" Name=\"MIP\"/>"),
            std::string::size_type{183});

  IQvoProtocolDecoder* decoder = nullptr;
  EXPECT_EQ(getDecoder(0, nullptr), E_POINTER);
  ASSERT_EQ(getDecoder(0, &decoder), S_OK);
  test::RecordingSink sink;
  test::TextRecord text;
  test::FakeContext context(&sink, &text.record);
  test::FakeBuffer buffer(kRegistrationRequest);
  QvoDecodeRequest request = test::MakeRequest(&context, -1, 434, 699);
  EXPECT_EQ(decoder->Decode(&buffer, &sink, &request, &context), S_OK);
  EXPECT_EQ(buffer.GetOffset(), 24);
  ASSERT_FALSE(sink.calls.empty());
  EXPECT_EQ(test::Describe(sink.calls.front()), "AddUInt8(ATTR_ID_A11_MESSAGE_TYPE, 1)");
  EXPECT_NE(text.Text().find("*** "), std::string::npos);
  decoder->Destroy();
  EXPECT_TRUE(FreeLibrary(plugin));
}

}  // namespace
