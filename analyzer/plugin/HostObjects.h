// The host objects handed to the plug-in for one frame: the decode buffer
// over the payload, the attribute sink that records what the decoder
// reports, the text record and the context that joins the two.
//
// All of them are reused from frame to frame: clearing keeps their storage,
// so decoding a frame allocates nothing once the largest frame has been seen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/AttributeSinkImpl.h"
#include "host/HostInterfaces.h"

namespace qvanalyze {

enum class SinkOperation : std::uint8_t {
  AddString,
  AddInt8,
  AddUInt8,
  AddUInt16,
  AddUInt32,
  AddInt32,
  AddUInt64,
  AddInt64,
  AddEmpty,
};

const char* SinkOperationName(SinkOperation operation) noexcept;
bool IsSignedOperation(SinkOperation operation) noexcept;

inline constexpr std::size_t kSinkOperations = static_cast<std::size_t>(SinkOperation::AddEmpty) + 1;

struct RecordedAttribute {
  std::int32_t id = 0;
  // Where an AddString value lies in the sink's byte store.
  std::uint32_t textOffset = 0;
  // The integer value; signed operations store their value's two's complement.
  std::uint64_t bits = 0;
  std::uint32_t textLength = 0;
  SinkOperation operation = SinkOperation::AddEmpty;

  std::int64_t SignedValue() const noexcept { return static_cast<std::int64_t>(bits); }
};

// The nine Add methods of a host sink, each value handed to `Sink` as its
// operation and 64 bits (a signed value's two's complement), or a string
// as its text: a sink says only what it does with a value. A null string
// is refused as E_POINTER before it reaches the sink.
template <typename Sink, typename Base = IQvoAttributeSinkImpl>
class ValuesAs : public Base {
 public:
  HRESULT QV_CALL AddString(std::int32_t id, const char* value, std::int32_t, std::int32_t, std::int32_t) final {
    return value == nullptr ? E_POINTER : Self().TakeString(id, value);
  }
  HRESULT QV_CALL AddInt8(std::int32_t id, std::int8_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddInt8, Signed(value));
  }
  HRESULT QV_CALL AddUInt8(std::int32_t id, std::uint8_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddUInt8, value);
  }
  HRESULT QV_CALL AddUInt16(std::int32_t id, std::uint16_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddUInt16, value);
  }
  HRESULT QV_CALL AddUInt32(std::int32_t id, std::uint32_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddUInt32, value);
  }
  HRESULT QV_CALL AddInt32(std::int32_t id, std::int32_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddInt32, Signed(value));
  }
  HRESULT QV_CALL AddUInt64(std::int32_t id, std::uint64_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddUInt64, value);
  }
  HRESULT QV_CALL AddInt64(std::int32_t id, std::int64_t value, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddInt64, Signed(value));
  }
  HRESULT QV_CALL AddEmpty(std::int32_t id, std::int32_t, std::int32_t, std::int32_t) final {
    return Self().TakeBits(id, SinkOperation::AddEmpty, 0);
  }

 protected:
  ~ValuesAs() = default;

 private:
  Sink& Self() noexcept { return static_cast<Sink&>(*this); }
  static std::uint64_t Signed(std::int64_t value) noexcept { return static_cast<std::uint64_t>(value); }
};

class RecordingSink final : public ValuesAs<RecordingSink> {
 public:
  HRESULT TakeString(std::int32_t id, const char* value);
  HRESULT TakeBits(std::int32_t id, SinkOperation operation, std::uint64_t bits) {
    Next(id, operation).bits = bits;
    return S_OK;
  }

  void Clear() noexcept {
    count_ = 0;
    strings_.clear();
  }
  std::span<const RecordedAttribute> Attributes() const noexcept { return {records_.data(), count_}; }
  std::string_view StringValue(const RecordedAttribute& attribute) const noexcept;

 private:
  // Each value is written field by field into the next record of the arena,
  // never built aside and copied: the records stay from frame to frame and
  // the arena grows only for a frame with more values than any before it.
  RecordedAttribute& Next(std::int32_t id, SinkOperation operation) {
    if (count_ == records_.size()) Grow();
    RecordedAttribute& record = records_[count_++];
    record.id = id;
    record.operation = operation;
    return record;
  }
  void Grow();

  std::vector<RecordedAttribute> records_;
  std::size_t count_ = 0;
  // The bytes of the frame's string values, one after another.
  std::string strings_;
};

// A sink that takes every value and keeps none, for a run that reads no
// attribute (frames shown as text, or as their header lines alone): the
// decoder makes the same calls and gets the same answers, and the host
// stores nothing.
class DiscardingSink final : public ValuesAs<DiscardingSink> {
 public:
  HRESULT TakeString(std::int32_t, const char*) noexcept { return S_OK; }
  HRESULT TakeBits(std::int32_t, SinkOperation, std::uint64_t) noexcept { return S_OK; }
};

// A sink that keeps, as the decoder reports them, only the values one reader
// of the attributes needs, in place of recording all of them: for a run in
// which nothing else reads attributes. Told of each frame before it is
// decoded; it answers as the recording sink does.
class FrameValueSink : public IQvoAttributeSinkImpl {
 public:
  virtual ~FrameValueSink() = default;
  virtual void StartFrame() noexcept = 0;
};

// A decode buffer over one payload.
class PayloadBuffer final : public IQvoDecodeBuffer {
 public:
  void Reset(std::span<const std::uint8_t> payload) noexcept;

  HRESULT QV_CALL BufferReserved0() override { return E_NOTIMPL; }
  HRESULT QV_CALL BufferReserved1() override { return E_NOTIMPL; }
  const BYTE* QV_CALL GetData() override { return data_; }
  std::int32_t QV_CALL GetSize() override { return size_; }
  HRESULT QV_CALL BufferReserved4() override { return E_NOTIMPL; }
  std::int32_t QV_CALL GetOffset() override { return offset_; }
  void QV_CALL SetOffset(std::int32_t offset) override { offset_ = offset; }

 private:
  const BYTE* data_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t offset_ = 0;
};

// The frame's text record: reused, emptied before every frame.
class FrameText {
 public:
  explicit FrameText(bool produceText) noexcept;
  void Clear() noexcept { record_.text.Truncate(0); }
  QvoDecodeText* Record() noexcept { return &record_; }
  std::string_view Text() const noexcept {
    return std::string_view(record_.text.GetString(), static_cast<std::size_t>(record_.text.GetLength()));
  }

 private:
  QvoDecodeText record_;
};

class FrameContext final : public IQvoDecodeContext {
 public:
  FrameContext(IQvoAttributeSink* sink, QvoDecodeText* text) noexcept : sink_(sink), text_(text) {}

  IQvoAttributeSink* QV_CALL GetSink() override { return sink_; }
  HRESULT QV_CALL ContextReserved1() override { return E_NOTIMPL; }
  HRESULT QV_CALL ContextReserved2() override { return E_NOTIMPL; }
  QvoDecodeText* QV_CALL GetText() override { return text_; }

 private:
  IQvoAttributeSink* sink_;
  QvoDecodeText* text_;
};

}  // namespace qvanalyze
