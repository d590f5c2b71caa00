// Where one frame's results go: the host's attribute sink, text record and
// value formatting. The decoders reach the host through this alone.
//
// Attribute calls always reach the sink, with the trailing arguments the host
// expects. Text is appended only by the output of a frame with text, chosen
// by the record's produce-text flag as the frame's decoding starts; nothing
// is ever removed from it.
//
// The two kinds are two types, so that each decoder is compiled once for
// each: without text, its text code and every test of the flag vanish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/HostInterfaces.h"
#include "host/SharedMain.h"
#include "platform/CInlineString.h"
#include "platform/StaticFormat.h"

template <bool kProducesText>
class FrameOutput {
 public:
  FrameOutput(IQvoAttributeSink* sink, QvoDecodeText* text) noexcept : sink_(sink), text_(text) {}

  static constexpr bool ProducesText() noexcept { return kProducesText; }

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

  // The formatting calls are friends, called as Print<"...">(out, ...): a
  // member template called on a decoder's `out`, whose type depends on the
  // decoder's template parameter, would need `out.template Print<...>`.
  //
  // Appends `Format` with `arguments` when text is produced. The format is
  // parsed, and checked against the arguments, when this is compiled
  // (platform/StaticFormat.h). The arguments are computed all the same, so
  // decoders test ProducesText() first around costly ones.
  template <static_format::FormatString Format, typename... Arguments>
  friend void Print(FrameOutput& out, const Arguments&... arguments) {
    if constexpr (kProducesText) AppendFormatted<Format>(out.text_->text, arguments...);
  }
  // Appends `LineFormat` with the host's formatting of `value` in `group` as
  // its one %s, when text is produced; the host is asked only then.
  //
  // The host replaces the whole text of the string it is given, so the value
  // is received in a string of its own, whose characters lie in the string
  // object on the stack. (A per-thread string would serve too, but a
  // thread-local object with a destructor keeps the loaded library from
  // being unloaded until the thread ends, and with it the logger's
  // disconnection.)
  template <static_format::FormatString LineFormat>
  friend void PrintFormatted(FrameOutput& out, FormatGroup group, std::size_t value) {
    if constexpr (kProducesText) {
      CInlineString<kLongestFormattedValue> formatted;
      GetFormatGroupManager()->fgFormatValue(formatted, group, static_cast<double>(value), 0, kUnitNone);
      AppendFormatted<LineFormat>(out.text_->text, formatted.GetString());
    }
  }
  // Appends each byte formatted by `ByteFormat` (" %x ", "%02x ") when text
  // is produced.
  template <static_format::FormatString ByteFormat>
  friend void PrintBytes(FrameOutput& out, std::span<const BYTE> bytes) {
    if constexpr (kProducesText) AppendEachByte<ByteFormat>(out.text_->text, bytes);
  }
  // Appends a piece of text as it stands when text is produced.
  void Write(std::string_view text) {
    if constexpr (kProducesText) AppendText(text_->text, text);
  }

 private:
  // Room for the longest text of the host's format groups (85 characters),
  // and more; a longer one would move to the heap.
  static constexpr int kLongestFormattedValue = 128;

  IQvoAttributeSink* sink_;
  QvoDecodeText* text_;
};

// `decode(out)` with the frame output that `text`'s produce-text flag asks
// for; its result. The frame without text is the one laid out to fall
// through: with text a frame takes several times as long, and the jump is
// lost in it.
template <typename Decode>
auto WithFrameOutput(IQvoAttributeSink* sink, QvoDecodeText* text, Decode decode) {
  if (text->produceText != 0) [[unlikely]] {
    FrameOutput<true> out(sink, text);
    return decode(out);
  }
  FrameOutput<false> out(sink, text);
  return decode(out);
}
