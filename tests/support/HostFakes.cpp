#include "tests/support/HostFakes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>

#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/AttributeIds.h"

namespace test {

SinkCall Call(std::int32_t id, const char* op, std::int64_t value) { return SinkCall{id, op, value}; }
SinkCall CallU64(std::int32_t id, std::uint64_t value) { return SinkCall{id, "AddUInt64", value}; }
SinkCall CallString(std::int32_t id, const std::string& value) { return SinkCall{id, "AddString", value}; }
SinkCall CallEmpty(std::int32_t id) { return SinkCall{id, "AddEmpty", std::monostate{}}; }

std::string Describe(const SinkCall& call) {
  std::ostringstream out;
  const char* name = qvo_shared::SchemaAttributeName(call.id);
  out << call.op << "(" << (name != nullptr ? name : std::to_string(call.id)) << ", ";
  if (const auto* signedValue = std::get_if<std::int64_t>(&call.value)) out << *signedValue;
  else if (const auto* unsignedValue = std::get_if<std::uint64_t>(&call.value)) out << *unsignedValue;
  else if (const auto* text = std::get_if<std::string>(&call.value)) out << '"' << *text << '"';
  else out << "empty";
  out << ")";
  return out.str();
}

void PrintTo(const SinkCall& call, std::ostream* out) { *out << Describe(call); }

void RecordingSink::Record(SinkCall call, std::int32_t a, std::int32_t b, std::int32_t c) {
  if (a != kSinkArgument0 || b != kSinkArgument1 || c != kSinkArgument2) badTrailingArguments = true;
  calls.push_back(std::move(call));
}

HRESULT RecordingSink::AddString(std::int32_t id, const char* value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(CallString(id, value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddInt8(std::int32_t id, std::int8_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddInt8", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddUInt8(std::int32_t id, std::uint8_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddUInt8", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddUInt16(std::int32_t id, std::uint16_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddUInt16", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddUInt32(std::int32_t id, std::uint32_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddUInt32", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddInt32(std::int32_t id, std::int32_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddInt32", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddUInt64(std::int32_t id, std::uint64_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(CallU64(id, value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddInt64(std::int32_t id, std::int64_t value, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(Call(id, "AddInt64", value), a, b, c);
  return S_OK;
}
HRESULT RecordingSink::AddEmpty(std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c) {
  Record(CallEmpty(id), a, b, c);
  return S_OK;
}

TextRecord::TextRecord(bool produceText) : record{} { record.produceText = produceText ? 1 : 0; }

FakeBuffer::FakeBuffer(const std::vector<BYTE>& bytes, std::int32_t offset)
    : data_(static_cast<BYTE*>(std::malloc(bytes.empty() ? 1 : bytes.size()))),
      size_(static_cast<std::int32_t>(bytes.size())),
      offset_(offset) {
  if (data_ == nullptr) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

FakeBuffer::~FakeBuffer() { std::free(data_); }

QvoDecodeRequest MakeRequest(IQvoDecodeContext* context, std::int32_t byteCount, std::uint16_t sourcePort,
                             std::uint16_t destinationPort, std::uint32_t version) {
  QvoDecodeRequest request{};
  request.version = version;
  request.byteCount = byteCount;
  request.context = context;
  request.sourcePort = sourcePort;
  request.destinationPort = destinationPort;
  return request;
}

std::int32_t Id(const char* attributeName) {
  for (const AttributeIdentifier& row : kAttributeIdentifiers) {
    if (std::strcmp(row.name, attributeName) == 0) return *row.id;
  }
  throw std::invalid_argument(std::string("no attribute named ") + attributeName);
}

}  // namespace test
