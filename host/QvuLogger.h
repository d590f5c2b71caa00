// The abstract logger the plug-in's diagnostics are written against, and an
// output stream that hands every line written into it to a logger.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "platform/Bstr.h"

class CQvuLogger {
 public:
  virtual ~CQvuLogger() {}

  // Deliver one message at `level` with an optional origin text and an
  // origin number; `reserved` is not read.
  virtual void LogMessageW(int reserved, int level, const OLECHAR* text, const char* origin, int originNumber) = 0;
  virtual void LogMessage(int reserved, int level, const char* text, const char* origin, int originNumber) = 0;
  // Makes the lines written to the stream from now on carry `level`, `origin`
  // and `originNumber`, and returns the stream.
  virtual std::ostream& GetStream(int level, const char* origin, int originNumber) = 0;
  // Whether a message at `level` would pass the logger's threshold.
  virtual bool IsEnabledFor(int level) = 0;
};

inline constexpr int kDefaultStreamLevel = 40000;

// A stream buffer without put area, so that every character written reaches
// overflow on its own; each line feed ends a line, which goes to the owner
// as one message. Flushing sends nothing: a line ends only at its line feed,
// or when the buffer is destroyed.
struct CQvuLoggerStreamBuffer : public std::streambuf {
  explicit CQvuLoggerStreamBuffer(CQvuLogger* owner) : m_owner(owner) {}
  CQvuLoggerStreamBuffer(const CQvuLoggerStreamBuffer&) = delete;
  CQvuLoggerStreamBuffer& operator=(const CQvuLoggerStreamBuffer&) = delete;
  ~CQvuLoggerStreamBuffer() override;

  int_type overflow(int_type character) override;

  CQvuLogger* m_owner;
  int m_level = kDefaultStreamLevel;  // the owner sets it directly
  std::string m_pendingLine;          // characters since the last line feed
};

// Holds the stream buffer, as the first base of the stream, so that the
// buffer exists before the stream is attached to it.
template <typename B>
class CQvuLogStreamPBaseT {
 public:
  explicit CQvuLogStreamPBaseT(CQvuLogger* owner) : m_buffer(owner) {}

  B m_buffer;
};

template <typename B>
class CQvuLogStrmT : public CQvuLogStreamPBaseT<B>, public std::ostream {
 public:
  explicit CQvuLogStrmT(CQvuLogger* owner) : CQvuLogStreamPBaseT<B>(owner), std::ostream(&this->m_buffer) {}
  ~CQvuLogStrmT() override {}
};
