// The host's logging service: its COM classes and interfaces, as the
// plug-in's logger calls them. Positions count from 0 and include the three
// IUnknown operations; the positions the logger does not call are held by
// named placeholders so that the used ones keep their places.
#pragma once

#include "platform/Bstr.h"
#include "platform/Com.h"

// The service's top-level object.
inline constexpr CLSID CLSID_QvoLogService{
    0xAC500B5D, 0x2C4D, 0x47E7, {0xA3, 0x54, 0xA5, 0xDA, 0x52, 0xF7, 0xBB, 0x7A}};
// The companion object every connection attempt creates and holds.
inline constexpr CLSID CLSID_QvoLoggerCompanion{
    0xC128DBFE, 0x4FF3, 0x4C58, {0x96, 0xBF, 0x84, 0x7F, 0x63, 0xF0, 0x5B, 0x7D}};

inline constexpr IID IID_IQvoLogManager{0xCCD8596C, 0xDE49, 0x446C, {0xB6, 0x11, 0x08, 0x4D, 0x67, 0xD7, 0x2F, 0x45}};
inline constexpr IID IID_IQvoLogger{0x8EA67397, 0x7BC6, 0x48D0, {0xB9, 0x81, 0x5E, 0x64, 0xEF, 0x28, 0xE9, 0x8F}};
inline constexpr IID IID_IQvoLoggerCompanion{
    0x8EA67398, 0x7BC6, 0x48D0, {0xB9, 0x81, 0x5E, 0x64, 0xEF, 0x28, 0xE9, 0x8F}};

class IQvoLogger : public IUnknown {
 public:
  // Logs `message` at `level` with its origin; `reserved` is always empty.
  virtual HRESULT QV_CALL Log(BSTR reserved, LONG level, BSTR message, BSTR origin, LONG originNumber) = 0;  // 3
  virtual HRESULT QV_CALL LoggerReserved4() = 0;                                                            // 4
  virtual HRESULT QV_CALL LoggerReserved5() = 0;                                                            // 5
  virtual HRESULT QV_CALL LoggerReserved6() = 0;                                                            // 6
  virtual HRESULT QV_CALL LoggerReserved7() = 0;                                                            // 7
  virtual HRESULT QV_CALL LoggerReserved8() = 0;                                                            // 8
  virtual HRESULT QV_CALL LoggerReserved9() = 0;                                                            // 9
  virtual HRESULT QV_CALL LoggerReserved10() = 0;                                                           // 10
  // The category's threshold: the lowest level it logs.
  virtual HRESULT QV_CALL GetLevel(LONG* level) = 0;  // 11

 protected:
  ~IQvoLogger() = default;
};

class IQvoLogManager : public IUnknown {
 public:
  // Configures the service; a null text leaves its configuration as it is.
  virtual HRESULT QV_CALL Setup(BSTR setupText) = 0;                          // 3
  virtual HRESULT QV_CALL ManagerReserved4() = 0;                             // 4
  virtual HRESULT QV_CALL GetLogger(BSTR category, IQvoLogger** logger) = 0;  // 5
  virtual HRESULT QV_CALL ManagerReserved6() = 0;                             // 6
  virtual HRESULT QV_CALL Exists(BSTR category, VARIANT_BOOL* exists) = 0;    // 7

 protected:
  ~IQvoLogManager() = default;
};

// Only its IUnknown operations are called.
class IQvoLoggerCompanion : public IUnknown {
 protected:
  ~IQvoLoggerCompanion() = default;
};
