#include "host/QvuLogger.h"

CQvuLoggerStreamBuffer::~CQvuLoggerStreamBuffer() {
  if (m_pendingLine.empty()) return;
  // A destructor cannot pass on what the owner raises: a line the owner
  // rejects at this point is lost rather than ending the process.
  try {
    m_owner->LogMessage(0, m_level, m_pendingLine.c_str(), nullptr, 0);
  } catch (...) {
  }
}

CQvuLoggerStreamBuffer::int_type CQvuLoggerStreamBuffer::overflow(int_type character) {
  if (traits_type::eq_int_type(character, traits_type::eof())) return 0;
  const char written = static_cast<char>(static_cast<unsigned char>(character));
  if (written == '\n') {
    // The line is emptied only once the owner has taken it, so a line the
    // owner rejects stays pending.
    if (!m_pendingLine.empty()) {
      m_owner->LogMessage(0, m_level, m_pendingLine.c_str(), nullptr, 0);
      m_pendingLine.clear();
    }
    return character;
  }
  m_pendingLine.push_back(written);
  return character;
}
