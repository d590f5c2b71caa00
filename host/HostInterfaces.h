// The host objects the plug-in calls, in the host's binary layout.
//
// These are bare tables of operations: no IUnknown base and no virtual
// destructor, with every operation at the position the host gives it.
// Positions the plug-in does not use are held by named placeholders so that
// the used ones keep their places.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CString.h"
#include "platform/Types.h"

// The three trailing integers of every sink operation, always these values.
inline constexpr std::int32_t kSinkArgument0 = 0;
inline constexpr std::int32_t kSinkArgument1 = 0x7FFFFFFF;
inline constexpr std::int32_t kSinkArgument2 = 0;

class IQvoAttributeSink {
 public:
  virtual HRESULT QV_CALL AddString(std::int32_t id, const char* value, std::int32_t, std::int32_t, std::int32_t) = 0;  // 0
  virtual HRESULT QV_CALL SinkReserved1() = 0;                                                                            // 1
  virtual HRESULT QV_CALL SinkReserved2() = 0;                                                                            // 2
  virtual HRESULT QV_CALL AddInt8(std::int32_t id, std::int8_t value, std::int32_t, std::int32_t, std::int32_t) = 0;     // 3
  virtual HRESULT QV_CALL AddUInt8(std::int32_t id, std::uint8_t value, std::int32_t, std::int32_t, std::int32_t) = 0;   // 4
  virtual HRESULT QV_CALL SinkReserved5() = 0;                                                                            // 5
  virtual HRESULT QV_CALL AddUInt16(std::int32_t id, std::uint16_t value, std::int32_t, std::int32_t, std::int32_t) = 0; // 6
  virtual HRESULT QV_CALL SinkReserved7() = 0;                                                                            // 7
  virtual HRESULT QV_CALL AddUInt32(std::int32_t id, std::uint32_t value, std::int32_t, std::int32_t, std::int32_t) = 0; // 8
  virtual HRESULT QV_CALL AddInt32(std::int32_t id, std::int32_t value, std::int32_t, std::int32_t, std::int32_t) = 0;   // 9
  virtual HRESULT QV_CALL AddUInt64(std::int32_t id, std::uint64_t value, std::int32_t, std::int32_t, std::int32_t) = 0; // 10
  virtual HRESULT QV_CALL AddInt64(std::int32_t id, std::int64_t value, std::int32_t, std::int32_t, std::int32_t) = 0;   // 11
  virtual HRESULT QV_CALL SinkReserved12() = 0;                                                                           // 12
  virtual HRESULT QV_CALL SinkReserved13() = 0;                                                                           // 13
  virtual HRESULT QV_CALL SinkReserved14() = 0;                                                                           // 14
  virtual HRESULT QV_CALL AddEmpty(std::int32_t id, std::int32_t, std::int32_t, std::int32_t) = 0;                        // 15

 protected:
  ~IQvoAttributeSink() = default;
};

// The per-frame text record. The plug-in only appends to `text`, and only
// while `produceText` is non-zero.
struct QvoDecodeText {
  std::uint8_t hostReserved0[16];
  CString text;  // byte 16
#if INTPTR_MAX == INT32_MAX
  std::uint8_t hostReserved20[2];
#endif
  std::uint8_t produceText;  // byte 22 with 4-byte pointers, 24 with 8-byte ones
  std::uint8_t hostReserved[7];
};

class IQvoDecodeContext {
 public:
  virtual IQvoAttributeSink* QV_CALL GetSink() = 0;  // 0
  virtual HRESULT QV_CALL ContextReserved1() = 0;    // 1
  virtual HRESULT QV_CALL ContextReserved2() = 0;    // 2
  virtual QvoDecodeText* QV_CALL GetText() = 0;      // 3

 protected:
  ~IQvoDecodeContext() = default;
};

class IQvoDecodeBuffer {
 public:
  virtual HRESULT QV_CALL BufferReserved0() = 0;         // 0
  virtual HRESULT QV_CALL BufferReserved1() = 0;         // 1
  virtual const BYTE* QV_CALL GetData() = 0;             // 2
  virtual std::int32_t QV_CALL GetSize() = 0;            // 3
  virtual HRESULT QV_CALL BufferReserved4() = 0;         // 4
  virtual std::int32_t QV_CALL GetOffset() = 0;          // 5
  virtual void QV_CALL SetOffset(std::int32_t offset) = 0;  // 6

 protected:
  ~IQvoDecodeBuffer() = default;
};

// One decode call's request. Numbers are in the host's own byte order.
struct QvoDecodeRequest {
  std::uint32_t version;  // byte 0; only 1 is accepted
  std::uint32_t hostReserved4;
  std::int32_t byteCount;  // byte 8; -1 means up to the buffer's end
  std::uint8_t hostReserved12[12];
  union {
    IQvoDecodeContext* context;  // byte 24
    std::uint64_t contextSlot;
  };
  std::uint16_t sourcePort;  // byte 32
  std::uint8_t hostReserved34[6];
  std::uint16_t destinationPort;  // byte 40
  std::uint8_t hostReserved42[6];
};

static_assert(offsetof(QvoDecodeRequest, version) == 0);
static_assert(offsetof(QvoDecodeRequest, byteCount) == 8);
static_assert(offsetof(QvoDecodeRequest, context) == 24);
static_assert(offsetof(QvoDecodeRequest, sourcePort) == 32);
static_assert(offsetof(QvoDecodeRequest, destinationPort) == 40);
static_assert(sizeof(CString) == sizeof(void*));
static_assert(offsetof(QvoDecodeText, text) == 16);
static_assert(offsetof(QvoDecodeText, produceText) == (sizeof(void*) == 4 ? 22 : 24));

class IQvoSchemaAccessor2 {
 public:
  virtual HRESULT QV_CALL SchemaReserved0() = 0;
  virtual HRESULT QV_CALL SchemaReserved1() = 0;
  virtual HRESULT QV_CALL SchemaReserved2() = 0;
  virtual HRESULT QV_CALL SchemaReserved3() = 0;
  virtual HRESULT QV_CALL SchemaReserved4() = 0;
  virtual HRESULT QV_CALL SchemaReserved5() = 0;
  virtual HRESULT QV_CALL SchemaReserved6() = 0;
  virtual HRESULT QV_CALL SchemaReserved7() = 0;
  virtual HRESULT QV_CALL SchemaReserved8() = 0;
  virtual std::int32_t QV_CALL GetAttributeId(const char* name) = 0;  // 9

 protected:
  ~IQvoSchemaAccessor2() = default;
};
