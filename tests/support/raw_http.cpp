/*
 * Sends one hand-built HTTP/1.1 request over a fresh loopback TCP connection and parses the reply.
 * The request asks the server to close the connection, so reading until the end of the stream
 * collects the whole answer. The head is then split into a status code and lower-cased headers.
 * Everything after the head is kept unparsed as the body, whether it is chunked or not.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace corvane::testing {

RawResponse raw_http(unsigned port, const std::string& method, const std::string& target,
                     const std::map<std::string, std::string>& headers) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{10, 0};  // a server that never answers fails the test instead of hanging it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect");
  }
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  // Host is added only when the caller gave none under exactly this spelling, because the map
  // lookup is case-sensitive.
  if (!headers.contains("Host")) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // Connection: close makes the server end the stream after one answer, and the read loop below
  // waits for exactly that.
  request += "Connection: close\r\n\r\n";
  // write may send only part of the request, so the loop resumes at the first unsent byte; it
  // gives up on an error.
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = write(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  // Stops when the peer closes, on a read error, or when the ten-second receive timeout expires.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);

  RawResponse response;
  auto head_end = answer.find("\r\n\r\n");
  // An answer with no blank line after its head yields status 0 with empty headers and body.
  if (head_end == std::string::npos) return response;
  std::string head = answer.substr(0, head_end);
  response.body = answer.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // The three characters after the first space are the code, so "HTTP/1.1 404 Not Found" gives
  // 404.
  response.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
  while (position < head.size()) {
    auto next = head.find("\r\n", position);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(position, next - position);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      // Only leading spaces are trimmed, and a repeated header keeps its last value.
      value.erase(0, value.find_first_not_of(' '));
      response.headers[name] = value;
    }
    position = next + 2;
  }
  return response;
}

}  // namespace corvane::testing
