// The plug-in's logger: forwards every message to the host's logging
// service under one category, and owns a stream for stream-style logging.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "host/QvoLogService.h"
#include "host/QvuLogger.h"
#include "platform/ComSupport.h"

class CQvuLoggerQvoLogging final : public CQvuLogger {
 public:
  // Null texts count as empty. Makes no COM call: the service is reached
  // only by Connect.
  CQvuLoggerQvoLogging(const char* category, const char* setupText);
  CQvuLoggerQvoLogging(const CQvuLoggerQvoLogging&) = delete;
  CQvuLoggerQvoLogging& operator=(const CQvuLoggerQvoLogging&) = delete;
  // Releases the companion, then, when connected, the service's logger, and
  // balances the connection's CoInitialize.
  ~CQvuLoggerQvoLogging() override;

  // Sends nothing while no logger of the service is held. With no origin
  // given and none stored, the message goes with an empty origin and number
  // 0 (-1 for LogMessageW); otherwise with the origin given, or else the
  // stored one, and the number given, or else (for 0) the stored one.
  // Raises _com_error when the service rejects the message.
  void LogMessageW(int reserved, int level, const OLECHAR* text, const char* origin, int originNumber) override;
  void LogMessage(int reserved, int level, const char* text, const char* origin, int originNumber) override;
  // Tries to connect first while not connected; then stores the origin for
  // the stream's lines and sets their level.
  std::ostream& GetStream(int level, const char* origin, int originNumber) override;
  bool IsEnabledFor(int level) override;

  // Connects to the service under the category (a non-null `category` or
  // `setupText` replaces the stored one first): S_FALSE when already
  // connected, the failing HRESULT of CoInitialize, E_FAIL for an empty
  // category, and otherwise the result of creating the companion, which
  // every attempt does. Failures of the service's own calls are not
  // reported; they leave the logger disconnected.
  HRESULT Connect(const char* category, const char* setupText);

 private:
  void Send(int level, const CBstr& message, const char* origin, int originNumber, int numberWithoutOrigin);
  void ConnectToService(IQvoLogManager* manager);
  HRESULT RecreateCompanion();

  std::int32_t m_threshold = -1;  // -1: nothing passes
  CComPtr<IQvoLogger> m_loggerInterface;
  // The origin of the stream's lines. Declared before the stream: the stream
  // sends its pending line when it is destroyed, and that line reads them.
  std::string m_originText;
  std::int32_t m_originNumber = -1;
  CQvuLogStrmT<CQvuLoggerStreamBuffer> m_stream;
  std::string m_category;
  std::string m_setupText;
  bool m_connected = false;
  CComPtr<IQvoLoggerCompanion> m_companion;
};
