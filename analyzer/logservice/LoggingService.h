// The host's logging service: the COM classes a plug-in's logger connects to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "platform/Win32.h"

namespace qvo_log {

// Registers the host's logging service classes in this process for as long as it lives;
// each message becomes one line (time, category, level, origin, text) on `stream`;
// messages below `threshold` (the level GetLevel reports) are written by nobody.
//
// A line reads, fields separated by one space:
//   2026-12-22T04:49:47.123456Z quilvo.fileformats.qvp_rfc_3344_mip 40000 origin#7 the message
// with the time in UTC; the origin is "-" when the message has none, and
// otherwise its text, "#" and its number. Control characters (the C1 ones
// included), bytes that are not UTF-8 and backslashes are written as \xNN
// and \\, and blanks in the category and origin as \x20, so that every
// message is one line and every field one word.
//
// The registering thread joins a single-threaded apartment for the
// registration's lifetime (a thread that is already in the multi-threaded
// one stays there), and the destructor must run on the same thread.
// Throws std::runtime_error when the classes cannot be registered.
// Writes one whole line, its line feed included; false when it could not.
using LineWriter = std::function<bool(std::string_view line)>;

class LoggingServiceRegistration {
 public:
  LoggingServiceRegistration(std::FILE* stream, std::int32_t threshold);
  // The lines handed to `writer`, one call at a time, for a host that shares
  // the stream with output of its own.
  LoggingServiceRegistration(LineWriter writer, std::int32_t threshold);
  ~LoggingServiceRegistration();
  LoggingServiceRegistration(const LoggingServiceRegistration&) = delete;
  LoggingServiceRegistration& operator=(const LoggingServiceRegistration&) = delete;

 private:
  DWORD m_serviceCookie = 0;
  DWORD m_companionCookie = 0;
  bool m_uninitialize = false;
};

}  // namespace qvo_log
