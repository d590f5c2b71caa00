/*
 * Holds the out-of-line parts of the host objects that a decoder reads from and writes to.
 * Recorded values go into a reused arena of records, with string bytes in one shared store that
 * the records point into by offset.
 */
#include "analyzer/plugin/HostObjects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qvanalyze {

namespace {

// Enough for the values of the largest frame of an ordinary capture.
constexpr std::size_t kFirstArenaRecords = 256;

// Payloads come from a UDP datagram, which never approaches this.
constexpr std::size_t kLargestStringStore = std::numeric_limits<std::uint32_t>::max();

// A decode buffer must point somewhere even when the payload is empty.
constexpr BYTE kEmptyPayload = 0;

}  // namespace

const char* SinkOperationName(SinkOperation operation) noexcept {
  switch (operation) {
    case SinkOperation::AddString: return "AddString";
    case SinkOperation::AddInt8: return "AddInt8";
    case SinkOperation::AddUInt8: return "AddUInt8";
    case SinkOperation::AddUInt16: return "AddUInt16";
    case SinkOperation::AddUInt32: return "AddUInt32";
    case SinkOperation::AddInt32: return "AddInt32";
    case SinkOperation::AddUInt64: return "AddUInt64";
    case SinkOperation::AddInt64: return "AddInt64";
    case SinkOperation::AddEmpty: return "AddEmpty";
  }
  return "?";
}

bool IsSignedOperation(SinkOperation operation) noexcept {
  return operation == SinkOperation::AddInt8 || operation == SinkOperation::AddInt32 ||
         operation == SinkOperation::AddInt64;
}

// Starts at 256 records and then doubles, to 512, 1024 and so on. Growing may move the records, so
// references and spans taken earlier no longer hold.
void RecordingSink::Grow() { records_.resize(std::max<std::size_t>(kFirstArenaRecords, records_.size() * 2)); }

HRESULT RecordingSink::TakeString(std::int32_t id, const char* value) {
  const std::size_t length = std::strlen(value);
  // Checked before a record is taken, so a refused string leaves no half-filled one; it also keeps
  // offset and length within 32 bits.
  if (strings_.size() + length > kLargestStringStore) return E_OUTOFMEMORY;
  RecordedAttribute& record = Next(id, SinkOperation::AddString);
  record.bits = 0;
  // An offset survives the store's reallocation where a pointer would not. "ab" then "cde" are
  // recorded as offset 0, length 2 and offset 2, length 3.
  record.textOffset = static_cast<std::uint32_t>(strings_.size());
  record.textLength = static_cast<std::uint32_t>(length);
  strings_.append(value, length);
  return S_OK;
}

std::string_view RecordingSink::StringValue(const RecordedAttribute& attribute) const noexcept {
  // Other operations leave the text fields as an earlier frame set them, so they must not be used.
  if (attribute.operation != SinkOperation::AddString) return {};
  return std::string_view(strings_).substr(attribute.textOffset, attribute.textLength);
}

void PayloadBuffer::Reset(std::span<const std::uint8_t> payload) noexcept {
  data_ = payload.empty() ? &kEmptyPayload : payload.data();
  size_ = static_cast<std::int32_t>(payload.size());
  offset_ = 0;
}

FrameText::FrameText(bool produceText) noexcept : record_{} { record_.produceText = produceText ? 1 : 0; }

}  // namespace qvanalyze
