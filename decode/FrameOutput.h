// Where one frame's results go: the host's attribute sink, text record and
// value formatting. The decoders reach the host through this alone.
//
// Attribute calls always reach the sink, with the trailing arguments the host
// expects. Text is appended only while the record's produce-text flag is set;
// nothing is ever removed from it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/HostInterfaces.h"
#include "host/SharedMain.h"
#include "platform/FastFormat.h"

class FrameOutput {
 public:
  FrameOutput(IQvoAttributeSink* sink, QvoDecodeText* text) noexcept : sink_(sink), text_(text) {}

  bool ProducesText() const noexcept { return text_->produceText != 0; }

  void AddString(std::int32_t id, const char* value) {
    sink_->AddString(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddInt8(std::int32_t id, std::int8_t value) {
    sink_->AddInt8(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddUInt8(std::int32_t id, std::uint8_t value) {
    sink_->AddUInt8(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddUInt16(std::int32_t id, std::uint16_t value) {
    sink_->AddUInt16(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddUInt32(std::int32_t id, std::uint32_t value) {
    sink_->AddUInt32(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddInt32(std::int32_t id, std::int32_t value) {
    sink_->AddInt32(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddUInt64(std::int32_t id, std::uint64_t value) {
    sink_->AddUInt64(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddInt64(std::int32_t id, std::int64_t value) {
    sink_->AddInt64(id, value, kSinkArgument0, kSinkArgument1, kSinkArgument2);
  }
  void AddEmpty(std::int32_t id) { sink_->AddEmpty(id, kSinkArgument0, kSinkArgument1, kSinkArgument2); }

  // Appends one printf-style piece of text when text is produced. The
  // arguments are pushed before the flag is tested, so decoders test
  // ProducesText() first around their text.
  __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) {
    if (!ProducesText()) return;
    va_list args;
    va_start(args, format);
    text_->text.AppendFormatV(format, args);
    va_end(args);
  }
  // As Print, for a format held in a table row or one with the host's
  // length modifier I64, which the compiler cannot check against the
  // arguments.
  void PrintRowFormat(const char* format, ...) {
    if (!ProducesText()) return;
    va_list args;
    va_start(args, format);
    text_->text.AppendFormatV(format, args);
    va_end(args);
  }
  // Appends `lineFormat` with the host's formatting of `value` in `group` as
  // its one %s, when text is produced; the host is asked only then.
  //
  // The host replaces the whole text of the string it is given, so the value
  // is received in a string of its own. That string lives on the stack: a
  // per-thread one would save its allocation, but a thread-local object with
  // a destructor keeps the loaded library from being unloaded until the
  // thread ends, and with it the logger's disconnection.
  void PrintFormatted(const char* lineFormat, FormatGroup group, std::size_t value) {
    if (!ProducesText()) return;
    CString formatted;
    GetFormatGroupManager()->fgFormatValue(formatted, group, static_cast<double>(value), 0, kUnitNone);
    PrintRowFormat(lineFormat, formatted.GetString());
  }
  // Appends each byte formatted by `byteFormat` (" %x ", "%02x ") when text
  // is produced.
  void PrintBytes(const char* byteFormat, std::span<const BYTE> bytes) {
    if (ProducesText()) AppendEachByteFormatted(text_->text, byteFormat, bytes.data(), bytes.size());
  }
  // Appends a literal piece of text when text is produced; a string literal's
  // length is known when this is compiled.
  void Write(std::string_view literal) {
    if (ProducesText()) text_->text.Append(literal.data(), static_cast<int>(literal.size()));
  }

 private:
  IQvoAttributeSink* sink_;
  QvoDecodeText* text_;
};
