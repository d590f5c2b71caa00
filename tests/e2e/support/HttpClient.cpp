/*
 * Speaks just enough HTTP over blocking loopback sockets for the tests to question a server.
 * HttpExchange does the work: it connects, sends the bytes as given, reads until the server closes
 * or time runs out, then splits head from body. It does not interpret Content-Length or chunks, so
 * callers ask for an answer that ends with the connection, as HttpRequest does with Connection:
 * close. A refused connection is an ordinary result with status 0, whereas failing to make a
 * socket throws.
 */
#include "tests/e2e/support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace e2e {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

HttpResponse HttpExchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds limit) {
  HttpResponse response;
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) throw std::runtime_error("socket failed");
  const sockaddr_in address = Loopback(port);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(connection);
    return response;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take part of the request, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t count = send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Recomputed each round, so `limit` bounds the whole reading and not each wait for data.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
    // Zero is the orderly end of the stream; an error such as a reset counts as closed as well.
    if (count <= 0) {
      response.closed = true;
      break;
    }
    received.append(buffer, static_cast<std::size_t>(count));
  }
  close(connection);
  // Without a blank line headEnd is npos, so all that came becomes the head and the body stays
  // empty.
  const std::size_t headEnd = received.find("\r\n\r\n");
  response.head = received.substr(0, headEnd);
  if (headEnd != std::string::npos) response.body = received.substr(headEnd + 4);
  // In "HTTP/1.1 200 OK" the status is at offsets 9 to 11, so 12 characters must be there before
  // it is read.
  if (response.head.starts_with("HTTP/1.") && response.head.size() >= 12) {
    std::from_chars(response.head.data() + 9, response.head.data() + 12, response.status);
  }
  return response;
}

HttpResponse HttpRequest(std::uint16_t port, const std::string& method, const std::string& target) {
  return HttpExchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string PercentEncoded(const std::string& text) {
  std::string encoded;
  for (const char character : text) {
    // isalnum is undefined for negative values, which a plain char above 0x7F may have. The
    // unsigned byte 0xC3 becomes %C3.
    const auto byte = static_cast<unsigned char>(character);
    if (std::isalnum(byte) || character == '-' || character == '.' || character == '_' || character == '~') {
      encoded += character;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      encoded += escaped;
    }
  }
  return encoded;
}

std::uint16_t PortOfUrl(const std::string& text) {
  const std::string prefix = "http://127.0.0.1:";
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  std::uint16_t port = 0;
  const char* begin = text.data() + at + prefix.size();
  std::from_chars(begin, text.data() + text.size(), port);
  return port;
}

// Binding to port 0 makes the kernel choose, and getsockname tells which port it chose. The probe
// is closed so that the caller's server can bind it; nothing reserves the port in between.
std::uint16_t FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (probe < 0 || bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace e2e
