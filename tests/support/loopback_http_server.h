// A small HTTP/1.1 server on 127.0.0.1 (a random free port) for tests that
// talk to real HTTP: it answers canned responses by method and path, can
// stream a body in chunks (with a declared length, chunked encoding, or until
// the connection closes), can break a body off or stall, and records every
// request.
// Each connection is served on its own thread and closed after one exchange.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  HeaderList headers;
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct CannedResponse {
  enum class Framing {
    ContentLength,  // Content-Length: declared_length, or the body's size
    Chunked,        // Transfer-Encoding: chunked, one HTTP chunk per piece
    UntilClose,     // no length at all; the body ends when the connection closes
  };

  int status = 200;
  std::string reason;  // empty: the usual phrase for the status
  HeaderList headers;
  std::vector<std::string> chunks;  // the body, written piece by piece
  Framing framing = Framing::ContentLength;
  std::optional<std::size_t> declared_length;
  // Close the connection before the body is complete: a chunked body gets no
  // final chunk; a Content-Length body without declared_length declares
  // twice what is sent.
  bool cut_short = false;
  // Close the connection without answering at all.
  bool hang_up = false;
  // Keep the connection open and send nothing more (until the client hangs
  // up or the server stops): before the head, or after the pieces.
  enum class Stall { None, BeforeHead, AfterPieces };
  Stall stall = Stall::None;
  // Runs on the server's thread after each piece has been written, with the
  // number of body bytes written so far (tests use it to pace a stream).
  std::function<void(std::size_t)> after_chunk;

  static CannedResponse text(int status, std::string body, std::string content_type = "text/plain");
  static CannedResponse json(int status, std::string body);
  static CannedResponse redirect(int status, std::string location);
  static CannedResponse no_answer();
  // Accepts the request and never answers.
  static CannedResponse silent();
  // `body` in pieces of `piece_size` bytes (the last may be shorter).
  static CannedResponse streamed(std::string_view body, std::size_t piece_size, Framing framing);
};

std::vector<std::string> split_into_pieces(std::string_view body, std::size_t piece_size);
// `data` compressed in the gzip format (for Content-Encoding: gzip).
std::string gzip_compress(std::string_view data);

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Answers `method` requests for exactly `path` (the query is ignored).
  // Anything without a route gets 404.
  void on(const std::string& method, const std::string& path, CannedResponse response);
  void on(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int connection);

  int listener_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::set<int> open_connections_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace corvane::testing
