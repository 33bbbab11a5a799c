/*
 * Serves HTTP on loopback with one acceptor thread and one worker thread per connection. The
 * acceptor polls both the listening socket and a wake pipe. Each worker reads one request, records
 * it, and looks up a handler by exact method and path under the mutex, then writes the response
 * outside the lock, half-closes and drains. routes_, requests_, open_connections_, workers_ and
 * stopping_ are all shared under mutex_. The destructor shuts down open sockets and writes to the
 * pipe so every thread can be joined.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/http.h"

namespace corvane::testing {

namespace {

// std::ranges::equal compares lengths too, so "Host" never matches "Hos".
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that already closed into an error return instead of SIGPIPE.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads the request head and, when it declares one, its body. Returns false
// when the peer closed or sent something that is not a request.
bool read_request(int fd, RecordedRequest& request) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  char block[4096];
  // Reads until the blank line that ends the head; bytes already read past it are the start of the
  // body.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(block, static_cast<std::size_t>(got));
  }
  std::string_view head(buffer.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  // For "GET /a?b=1 HTTP/1.1" this gives method "GET", target "/a?b=1" and path "/a".
  auto second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return false;
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  request.path = request.target.substr(0, request.target.find('?'));

  // Lines without a colon are skipped; names and values are trimmed of surrounding spaces.
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }

  std::size_t length = 0;
  // Without Content-Length the body is empty, and any bytes after the head are dropped by the
  // resize below.
  if (auto declared = request.header("Content-Length")) length = std::stoul(*declared);
  request.body = buffer.substr(head_end + 4);
  while (request.body.size() < length) {
    ssize_t got = ::recv(fd, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    request.body.append(block, static_cast<std::size_t>(got));
  }
  // Trims bytes read past the declared length: with Content-Length 5 and 8 bytes after the head, 5
  // are kept.
  request.body.resize(std::min(request.body.size(), length));
  return true;
}

std::string hex(std::size_t value) {
  char text[32];
  // Chunk sizes go out in lowercase hex; 300 bytes becomes "12c".
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

// Sends nothing more until the client hangs up or the server stops.
void hold_silently(int fd) {
  // recv returns 0 when the client hangs up or when the destructor's shutdown of this socket ends
  // the wait.
  char drain[512];
  while (true) {
    ssize_t got = ::recv(fd, drain, sizeof drain, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

void write_response(int fd, const CannedResponse& response) {
  // Nothing is sent; serve() then half-closes, so the client sees the connection close with no
  // reply.
  if (response.hang_up) return;
  using Stall = CannedResponse::Stall;
  if (response.stall == Stall::BeforeHead) return hold_silently(fd);
  std::size_t total = 0;
  for (const auto& piece : response.chunks) total += piece.size();

  std::string reason = response.reason;
  if (reason.empty()) reason = std::string(platform::standard_reason_phrase(response.status));
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  using Framing = CannedResponse::Framing;
  switch (response.framing) {
    case Framing::ContentLength: {
      // declared_length wins when set. Otherwise cut_short doubles the real size: 100 bytes of
      // pieces are declared as 200 before the connection closes.
      std::size_t declared = response.declared_length.value_or(response.cut_short ? total * 2 : total);
      head += "Content-Length: " + std::to_string(declared) + "\r\n";
      break;
    }
    case Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
    case Framing::UntilClose: break;
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return;

  std::size_t sent = 0;
  for (const auto& piece : response.chunks) {
    // Empty pieces are skipped because in chunked framing a zero-size chunk would end the body
    // early.
    if (piece.empty()) continue;
    bool ok = response.framing == Framing::Chunked ? send_all(fd, hex(piece.size()) + "\r\n" + piece + "\r\n")
                                                   : send_all(fd, piece);
    if (!ok) return;
    sent += piece.size();
    // Receives the running total, so pieces of 16, 16 and 8 bytes report 16, 32 and 40.
    if (response.after_chunk) response.after_chunk(sent);
  }
  if (response.stall == Stall::AfterPieces) return hold_silently(fd);
  // The final zero chunk is sent only for a chunked body that is not cut short.
  if (response.framing == Framing::Chunked && !response.cut_short) send_all(fd, "0\r\n\r\n");
}

}  // namespace

// Returns the value of the first header whose name matches case-insensitively.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

CannedResponse CannedResponse::text(int status, std::string body, std::string content_type) {
  CannedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(content_type)}};
  response.chunks = {std::move(body)};
  return response;
}

CannedResponse CannedResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

// No body pieces, so the default framing declares Content-Length: 0.
CannedResponse CannedResponse::redirect(int status, std::string location) {
  CannedResponse response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

// Holds the connection open before any head is written.
CannedResponse CannedResponse::silent() {
  CannedResponse response;
  response.stall = Stall::BeforeHead;
  return response;
}

CannedResponse CannedResponse::no_answer() {
  CannedResponse response;
  response.hang_up = true;
  return response;
}

CannedResponse CannedResponse::streamed(std::string_view body, std::size_t piece_size, Framing framing) {
  CannedResponse response;
  response.headers = {{"Content-Type", "application/octet-stream"}};
  response.chunks = split_into_pieces(body, piece_size);
  response.framing = framing;
  return response;
}

// A 40-byte body with piece_size 16 gives pieces of 16, 16 and 8 bytes; an empty body gives no
// pieces.
std::vector<std::string> split_into_pieces(std::string_view body, std::size_t piece_size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += piece_size) pieces.emplace_back(body.substr(at, piece_size));
  return pieces;
}

// Compresses in a single deflate call. The output is sized by deflateBound, so Z_FINISH can finish
// in one pass, and it is trimmed to total_out afterwards.
std::string gzip_compress(std::string_view data) {
  z_stream stream{};
  // 15 window bits + 16 selects the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

LoopbackHttpServer::LoopbackHttpServer() {
  // SOCK_CLOEXEC keeps the socket out of programs that tests start.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    throw std::runtime_error(std::string("bind/listen: ") + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Writing to this pipe is how the destructor breaks the acceptor out of its endless poll.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

// stopping_ is set and open sockets are shut down under the lock, so a worker cannot be added
// unseen. The wake byte then ends the acceptor before the workers are joined.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks connection threads still reading or writing.
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  char wake = 1;
  [[maybe_unused]] auto written = ::write(wake_pipe_[1], &wake, 1);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::on(const std::string& method, const std::string& path, CannedResponse response) {
  on(method, path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void LoopbackHttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable wake pipe means the server is stopping.
    if (fds[1].revents) return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // TCP_NODELAY sends each small piece as soon as it is written instead of holding it back to
    // merge it with later ones.
    int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex_);
    // Checked under the lock: a connection accepted after the destructor's shutdown pass is closed
    // here instead of getting a worker nobody would unblock.
    if (stopping_) {
      ::close(connection);
      return;
    }
    open_connections_.insert(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackHttpServer::serve(int connection) {
  RecordedRequest request;
  if (read_request(connection, request)) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (auto route = routes_.find({request.method, request.path}); route != routes_.end()) handler = route->second;
    }
    // The handler runs outside the lock, so a slow or stalling response does not block other
    // connections. A request with no route gets 404 "not found".
    write_response(connection, handler ? handler(request) : CannedResponse::text(404, "not found"));
  }
  ::shutdown(connection, SHUT_WR);
  // Let the client read everything before the socket goes away.
  char drain[512];
  // Reads until the client closes, so the client has taken everything before the socket goes away.
  while (::recv(connection, drain, sizeof drain, 0) > 0) {
  }
  // The fd is erased under the lock before it is closed, so the destructor never shuts down a
  // number the system has already reused.
  std::lock_guard lock(mutex_);
  open_connections_.erase(connection);
  ::close(connection);
}

}  // namespace corvane::testing
