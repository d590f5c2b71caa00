// In-process stand-ins for the host objects a decoder talks to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "host/AttributeSinkImpl.h"
#include "host/HostInterfaces.h"
#include "host/ProtocolDecoder.h"

namespace test {

// One sink call: the identifier, the operation's name and the value.
struct SinkCall {
  std::int32_t id;
  std::string op;
  std::variant<std::monostate, std::int64_t, std::uint64_t, std::string> value;

  bool operator==(const SinkCall&) const = default;
};

SinkCall Call(std::int32_t id, const char* op, std::int64_t value);
SinkCall CallU64(std::int32_t id, std::uint64_t value);
SinkCall CallString(std::int32_t id, const std::string& value);
SinkCall CallEmpty(std::int32_t id);
std::string Describe(const SinkCall& call);
void PrintTo(const SinkCall& call, std::ostream* out);

// Records every call in order, with the identifier's attribute name where
// the host schema knows it.
class RecordingSink final : public IQvoAttributeSinkImpl {
 public:
  HRESULT QV_CALL AddString(std::int32_t id, const char* value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddInt8(std::int32_t id, std::int8_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddUInt8(std::int32_t id, std::uint8_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddUInt16(std::int32_t id, std::uint16_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddUInt32(std::int32_t id, std::uint32_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddInt32(std::int32_t id, std::int32_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddUInt64(std::int32_t id, std::uint64_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddInt64(std::int32_t id, std::int64_t value, std::int32_t a, std::int32_t b, std::int32_t c) override;
  HRESULT QV_CALL AddEmpty(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c) override;

  std::vector<SinkCall> calls;
  // Set when a call carried trailing arguments other than 0, 0x7FFFFFFF, 0.
  bool badTrailingArguments = false;

 private:
  void Record(SinkCall call, std::int32_t a, std::int32_t b, std::int32_t c);
};

// A zeroed text record, with text production on or off.
struct TextRecord {
  explicit TextRecord(bool produceText = true);
  std::string Text() const { return std::string(record.text.GetString(), static_cast<std::size_t>(record.text.GetLength())); }
  QvoDecodeText record;
};

class FakeContext final : public IQvoDecodeContext {
 public:
  FakeContext(IQvoAttributeSink* sink, QvoDecodeText* text) : sink_(sink), text_(text) {}
  IQvoAttributeSink* QV_CALL GetSink() override { ++sinkRequests; return sink_; }
  HRESULT QV_CALL ContextReserved1() override { return E_NOTIMPL; }
  HRESULT QV_CALL ContextReserved2() override { return E_NOTIMPL; }
  QvoDecodeText* QV_CALL GetText() override { ++textRequests; return text_; }

  int sinkRequests = 0;
  int textRequests = 0;

 private:
  IQvoAttributeSink* sink_;
  QvoDecodeText* text_;
};

// A decode buffer over a copy of the given bytes, in an exactly sized heap
// block so that AddressSanitizer sees any read past its end.
class FakeBuffer final : public IQvoDecodeBuffer {
 public:
  explicit FakeBuffer(const std::vector<BYTE>& bytes, std::int32_t offset = 0);
  ~FakeBuffer();
  FakeBuffer(const FakeBuffer&) = delete;
  FakeBuffer& operator=(const FakeBuffer&) = delete;

  HRESULT QV_CALL BufferReserved0() override { return E_NOTIMPL; }
  HRESULT QV_CALL BufferReserved1() override { return E_NOTIMPL; }
  const BYTE* QV_CALL GetData() override { return data_; }
  std::int32_t QV_CALL GetSize() override { return size_; }
  HRESULT QV_CALL BufferReserved4() override { return E_NOTIMPL; }
  std::int32_t QV_CALL GetOffset() override { return offset_; }
  void QV_CALL SetOffset(std::int32_t offset) override { offset_ = offset; ++offsetUpdates; }

  int offsetUpdates = 0;

 private:
  BYTE* data_;
  std::int32_t size_;
  std::int32_t offset_;
};

QvoDecodeRequest MakeRequest(IQvoDecodeContext* context, std::int32_t byteCount, std::uint16_t sourcePort,
                             std::uint16_t destinationPort, std::uint32_t version = kDecodeRequestVersion);

// The schema identifier of an attribute name, as the plug-in resolved it.
std::int32_t Id(const char* attributeName);

}  // namespace test
