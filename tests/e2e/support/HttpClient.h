// A client of HTTP/1.1 on the loopback, for the tests of the endpoints the
// programs serve: one request a connection, its bytes as given, the answer
// read to the connection's end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace e2e {

struct HttpResponse {
  // 0 when no status line came before the connection ended or the limit.
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
  // The server ended the connection (rather than the limit passing first).
  bool closed = false;
};

// Sends `request` to 127.0.0.1:`port` and reads until the server closes or
// `limit` passes.
HttpResponse HttpExchange(std::uint16_t port, const std::string& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// A plain request of `method` for `target` (a path and query).
HttpResponse HttpRequest(std::uint16_t port, const std::string& method, const std::string& target);
inline HttpResponse HttpGet(std::uint16_t port, const std::string& target) { return HttpRequest(port, "GET", target); }

// `text` as a URL's query takes it: every byte but RFC 3986's unreserved
// ones (letters, digits, - . _ ~) as %XX.
std::string PercentEncoded(const std::string& text);

// The port of "http://127.0.0.1:PORT/..." in `text`, 0 for none.
std::uint16_t PortOfUrl(const std::string& text);

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t FreeLoopbackPort();

}  // namespace e2e
