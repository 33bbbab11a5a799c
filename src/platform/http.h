// HTTP and HTTPS requests for the core: model downloads and the language-model
// clients. A request is sent from the calling thread and its response body is
// pulled from the same thread, piece by piece or whole. Redirects are
// followed and nothing is retried. A request fails when its connection takes
// too long to open, or when the server sends nothing for too long while a
// head or body is awaited (a stalled transfer); a slow but moving transfer
// runs to its end. Failures are plain texts from the transport; callers put
// their own prefix before them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

struct HttpHeader {
  std::string name;
  std::string value;
  // A credential (an API key) is sent only to the scheme, host and port of
  // the request's own URL: a redirect anywhere else fails the request.
  bool credential = false;
};

enum class HttpMethod { Get, Post };

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(15);
inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::minutes(1);

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;  // sent with POST
  // Opening the connection (name lookup, TCP, TLS) may take this long.
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // The transfer fails when nothing arrives for this long while it waits.
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
  // Off by default: a download's Content-Length must count the bytes the
  // caller receives, or its percentages would be wrong.
  bool accept_compressed = false;
};

// The status line and headers of the final response (after redirects).
struct HttpResponseHead {
  int status = 0;
  std::string reason;  // the standard phrase for the code, else the server's own
  std::vector<HttpHeader> headers;
  // The Content-Length the server declared, if any. With a compressed
  // transfer (only when the request accepts one) this counts the bytes on
  // the wire, not the decoded body.
  std::optional<std::uint64_t> content_length;

  bool is_success() const { return status >= 200 && status <= 299; }
  // "404 Not Found"; the code alone when there is no phrase.
  std::string status_text() const;
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Where a response body comes from; the platform implements it.
class HttpBodySource {
 public:
  virtual ~HttpBodySource() = default;
  // The next piece of the body as it arrived (never empty), none at its end,
  // or the transport's error text.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> next_chunk() = 0;
};

class HttpResponse {
 public:
  HttpResponse(HttpResponseHead head, std::unique_ptr<HttpBodySource> body)
      : head_(std::move(head)), body_(std::move(body)) {}

  const HttpResponseHead& head() const { return head_; }
  int status() const { return head_.status; }
  std::string status_text() const { return head_.status_text(); }
  bool is_success() const { return head_.is_success(); }
  std::optional<std::uint64_t> content_length() const { return head_.content_length; }

  // Pulls the body piece by piece; see HttpBodySource::next_chunk.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> next_chunk() { return body_->next_chunk(); }
  // The rest of the body in one string.
  [[nodiscard]] std::expected<std::string, std::string> read_all();

 private:
  HttpResponseHead head_;
  std::unique_ptr<HttpBodySource> body_;
};

// Sends the request and waits for the head of the final response. Fails with
// the transport's text when the request cannot be sent or no response head
// arrives (refused connection, unknown host, TLS failure, too many redirects,
// a redirect that would carry a credential to another site).
[[nodiscard]] std::expected<HttpResponse, std::string> send_http(const HttpRequest& request);

// The requests that http_get and http_post_json send, for callers that
// change a setting (a time-out, compression) before sending.
HttpRequest get_request(std::string url, std::vector<HttpHeader> headers = {});
// POST with Content-Type application/json (unless `headers` name another).
HttpRequest post_json_request(std::string url, std::string json_body, std::vector<HttpHeader> headers = {});

[[nodiscard]] std::expected<HttpResponse, std::string> http_get(std::string url, std::vector<HttpHeader> headers = {});
[[nodiscard]] std::expected<HttpResponse, std::string> http_post_json(std::string url, std::string json_body,
                                                                      std::vector<HttpHeader> headers = {});

// The standard reason phrase of a status code, or "" for an unknown code.
std::string_view standard_reason_phrase(int status);

}  // namespace corvane::platform
