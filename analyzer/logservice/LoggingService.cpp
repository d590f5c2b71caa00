/*
 * Publishes a logging service through COM and turns each accepted call into one line of UTF-8 text
 * for a writer. The registration offers two class factories; through the first a client gets a
 * manager, asks it for the logger of a category and calls Log, which drops levels below the
 * threshold, builds the line and passes it on under a lock. The service's factory, its managers
 * and their loggers share one destination, which lives until the last of them lets go. Both
 * classes are revoked before COM is closed.
 */
#include "analyzer/logservice/LoggingService.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/UtcTime.h"
#include "host/QvoLogService.h"
#include "platform/ComObject.h"
#include "platform/ComSupport.h"

namespace qvo_log {
namespace {

// Where the lines go; shared by every object of the service, which may
// outlive the registration.
struct LogDestination {
  LogDestination(LineWriter destinationWriter, std::int32_t destinationThreshold)
      : writer(std::move(destinationWriter)), threshold(destinationThreshold) {}

  LineWriter writer;
  std::int32_t threshold;
  // Held around each call of the writer, so that lines from several threads do not mix.
  std::mutex writing;
};

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Expects a code point that is no surrogate, which ToUtf8 sees to. The lead byte tells the length
// and each further byte carries six bits: U+00E9 becomes C3 A9, U+1F600 becomes F0 9F 98 80.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// The BSTR's text in UTF-8; a surrogate without its partner becomes U+FFFD.
std::string ToUtf8(BSTR text) {
  std::string out;
  // The length comes from the BSTR and not from a terminator, so embedded zeros are kept; a null
  // BSTR has length 0 and gives an empty string.
  const UINT length = SysStringLen(text);
  for (UINT index = 0; index < length; ++index) {
    const char16_t unit = text[index];
    char32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < length && text[index + 1] >= 0xDC00 &&
        text[index + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // index then skips the second half, which would otherwise come out as a replacement
      // character.
      codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(text[index + 1]) - 0xDC00);
      ++index;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      codePoint = kReplacementCharacter;
    }
    AppendUtf8(out, codePoint);
  }
  return out;
}

// The time of a line, in the analyzer's one format.
void AppendTimestamp(std::string& line) {
  using namespace std::chrono;
  const std::int64_t now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
  constexpr int kMicrosecondDigits = 6;
  qvanalyze::AppendUtcTimestamp(line, now / kMicrosecondsPerSecond, now % kMicrosecondsPerSecond, kMicrosecondDigits);
}

HRESULT WriteLine(LogDestination& destination, const std::string& category, LONG level, BSTR message, BSTR origin,
                  LONG originNumber) {
  std::string line;
  AppendTimestamp(line);
  line.push_back(' ');
  qvanalyze::AppendUtf8Word(line, category);
  line.push_back(' ');
  line += std::to_string(level);
  line.push_back(' ');
  // Without an origin a single - holds its place, so the message stays the fifth field; the origin
  // number is then left out.
  if (SysStringLen(origin) == 0) {
    line.push_back('-');
  } else {
    qvanalyze::AppendUtf8Word(line, ToUtf8(origin));
    line.push_back('#');
    line += std::to_string(originNumber);
  }
  line.push_back(' ');
  qvanalyze::AppendUtf8Line(line, ToUtf8(message));
  line.push_back('\n');

  // Only the writing is locked. The line and its time were made before, so concurrent lines appear
  // in the order in which they get the lock, not strictly by their times.
  const std::lock_guard<std::mutex> lock(destination.writing);
  return destination.writer(line) ? S_OK : E_FAIL;
}

// The logger of one category.
class CategoryLogger final : public CComObjectBase<IQvoLogger> {
 public:
  CategoryLogger(std::shared_ptr<LogDestination> destination, std::string category)
      : m_destination(std::move(destination)), m_category(std::move(category)) {}

  HRESULT QV_CALL Log(BSTR /*reserved*/, LONG level, BSTR message, BSTR origin, LONG originNumber) override {
    // A level equal to the threshold is written. A dropped message counts as success, so the
    // caller cannot tell it from a written one.
    if (level < m_destination->threshold) return S_OK;
    try {
      return WriteLine(*m_destination, m_category, level, message, origin, originNumber);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // The reserved methods do nothing and say so with E_NOTIMPL, rather than report a success that
  // did not happen.
  HRESULT QV_CALL LoggerReserved4() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved5() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved6() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved7() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved8() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved9() override { return E_NOTIMPL; }
  HRESULT QV_CALL LoggerReserved10() override { return E_NOTIMPL; }
  HRESULT QV_CALL GetLevel(LONG* level) override {
    if (level == nullptr) return E_POINTER;
    *level = m_destination->threshold;
    return S_OK;
  }

 private:
  // The cast picks the interface's own part of the object before the pointer becomes void*, where
  // the type that would allow a later adjustment is lost.
  void* FindInterface(REFIID iid) override { return iid == IID_IQvoLogger ? static_cast<IQvoLogger*>(this) : nullptr; }

  std::shared_ptr<LogDestination> m_destination;
  std::string m_category;
};

// The service's top-level object. Every category exists: a logger is made
// for whichever one is asked for.
class LogManager final : public CComObjectBase<IQvoLogManager> {
 public:
  explicit LogManager(std::shared_ptr<LogDestination> destination) : m_destination(std::move(destination)) {}

  // The service takes its configuration from its registration alone.
  HRESULT QV_CALL Setup(BSTR /*setupText*/) override { return S_OK; }
  HRESULT QV_CALL ManagerReserved4() override { return E_NOTIMPL; }
  // Each call makes a new logger, even for a category asked for before, and the caller owns its
  // one reference. The result is set to null first, so a failure leaves no stray pointer.
  HRESULT QV_CALL GetLogger(BSTR category, IQvoLogger** logger) override {
    if (logger == nullptr) return E_POINTER;
    *logger = nullptr;
    if (SysStringLen(category) == 0) return E_INVALIDARG;
    try {
      *logger = new CategoryLogger(m_destination, ToUtf8(category));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT QV_CALL ManagerReserved6() override { return E_NOTIMPL; }
  // Agrees with GetLogger, which refuses only the empty name.
  HRESULT QV_CALL Exists(BSTR category, VARIANT_BOOL* exists) override {
    if (exists == nullptr) return E_POINTER;
    *exists = SysStringLen(category) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IQvoLogManager ? static_cast<IQvoLogManager*>(this) : nullptr;
  }

  std::shared_ptr<LogDestination> m_destination;
};

// Held by every connected logger for as long as it is connected; it has
// nothing to do.
class LoggerCompanion final : public CComObjectBase<IQvoLoggerCompanion> {
 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IQvoLoggerCompanion ? static_cast<IQvoLoggerCompanion*>(this) : nullptr;
  }
};

// Makes objects of one class: `make` returns a new object with one reference.
template <typename Make>
class ClassFactory final : public CComObjectBase<IClassFactory> {
 public:
  explicit ClassFactory(Make make) : m_make(std::move(make)) {}

  HRESULT QV_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* created;
    try {
      created = m_make();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const HRESULT result = created->QueryInterface(iid, object);
    // The new object came with one reference and a successful QueryInterface added the caller's.
    // Dropping the first leaves the caller as sole owner, or destroys the object when the
    // interface was not found.
    created->Release();
    return result;
  }
  // No lock count is kept: how long the service is offered depends on the registration object
  // alone.
  HRESULT QV_CALL LockServer(BOOL /*lock*/) override { return S_OK; }

 private:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
  }

  Make m_make;
};

template <typename Make>
DWORD Register(REFCLSID clsid, Make make) {
  CComPtr<IClassFactory> factory;
  // Attach takes over the reference the factory was created with. COM holds its own from the
  // registration until the class is revoked, so the local pointer may go at the end of this
  // function.
  factory.Attach(new ClassFactory<Make>(std::move(make)));
  DWORD cookie = 0;
  const HRESULT result =
      CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(result)) {
    char message[80];
    std::snprintf(message, sizeof message, "cannot register the logging service: error 0x%08x",
                  static_cast<unsigned>(result));
    throw std::runtime_error(message);
  }
  return cookie;
}

}  // namespace

// The stream is neither owned nor closed here. It must stay open while a client may still log,
// which can be after the registration is gone.
LoggingServiceRegistration::LoggingServiceRegistration(std::FILE* stream, std::int32_t threshold)
    : LoggingServiceRegistration(
          [stream](std::string_view line) {
            // Flushed line by line, so a line has left the buffer before Log returns; a short
            // write or failed flush makes Log return E_FAIL.
            return std::fwrite(line.data(), 1, line.size(), stream) == line.size() && std::fflush(stream) == 0;
          },
          threshold) {}

// CoInitialize also succeeds when the thread was already initialised, and each success needs its
// own CoUninitialize. After a failure none may follow, hence the flag. COM counts this per thread,
// so the object should be destroyed on the thread that made it.
LoggingServiceRegistration::LoggingServiceRegistration(LineWriter writer, std::int32_t threshold)
    : m_uninitialize(SUCCEEDED(CoInitialize(nullptr))) {
  try {
    auto destination = std::make_shared<LogDestination>(std::move(writer), threshold);
    m_serviceCookie = Register(CLSID_QvoLogService, [destination]() -> IUnknown* {
      return static_cast<IQvoLogManager*>(new LogManager(destination));
    });
    m_companionCookie = Register(CLSID_QvoLoggerCompanion, []() -> IUnknown* {
      return static_cast<IQvoLoggerCompanion*>(new LoggerCompanion);
    });
  } catch (...) {
    // The destructor does not run when this constructor throws, so its work is done here. A
    // nonzero cookie means that the service was registered and the companion failed.
    if (m_serviceCookie != 0) CoRevokeClassObject(m_serviceCookie);
    if (m_uninitialize) CoUninitialize();
    throw;
  }
}

LoggingServiceRegistration::~LoggingServiceRegistration() {
  // Revoked in reverse order, while COM is still initialised. Loggers still held by clients keep
  // the destination alive.
  CoRevokeClassObject(m_companionCookie);
  CoRevokeClassObject(m_serviceCookie);
  if (m_uninitialize) CoUninitialize();
}

}  // namespace qvo_log
