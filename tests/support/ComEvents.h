// Test helpers for COM: an ordered record of what happened, fed by the COM
// library's call trace and by fake objects, and a way to run code on a thread
// of its own, outside any apartment.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bstr.h"
#include "platform/Com.h"
#include "platform/ComSupport.h"

namespace test {

class EventLog {
 public:
  void Add(std::string event);
  std::vector<std::string> Events() const;
  // The events, one a line.
  std::string Text() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Error information that only names the interface `iid` it comes from.
CComPtr<IErrorInfo> NewErrorInfo(REFIID iid);

// "S_OK", "REGDB_E_CLASSNOTREG", ... or the code in hexadecimal.
std::string HresultName(HRESULT result);
// "IUnknown", "service", ... or the identifier in registry form.
std::string GuidName(REFGUID guid);
// The text in UTF-8 and double quotes, or null.
std::string Quoted(BSTR text);
// Characters of the Basic Multilingual Plane only, as the tests use them.
std::string Utf8(const OLECHAR* text);

// Adds every COM library call to `log` while it lives, e.g.
// "CoCreateInstance(service, 7, IUnknown) = S_OK" or "CoUninitialize".
class ComCallRecorder {
 public:
  explicit ComCallRecorder(EventLog& log);
  ComCallRecorder(const ComCallRecorder&) = delete;
  ComCallRecorder& operator=(const ComCallRecorder&) = delete;
  ~ComCallRecorder();
};

// Runs `body` on a new thread and waits for it: the thread starts outside
// any apartment, and whatever it leaves of its own COM state ends with it.
void RunOnFreshThread(const std::function<void()>& body);

}  // namespace test
