// The HTTP layer over libcurl. Each request gets its own easy and multi handle
// and is driven from the caller's thread: send_http pumps the transfer until
// the final response head is known, next_chunk pumps it until body bytes are
// at hand. The head counts as final when its body starts or the transfer
// ends; the heads of followed redirects, of 1xx answers and of a proxy's
// CONNECT never carry a body, so they are passed over. The stall clock is
// ours rather than curl's low-speed limit: it restarts with every byte that
// arrives, counts only while the caller waits, and has a clear message.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <utility>

#include "platform/http.h"

namespace corvane::platform {

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kLongestPoll{1000};

using Clock = std::chrono::steady_clock;

// "60 seconds", or "250 ms" for a time that is not whole seconds.
std::string duration_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " seconds";
  return std::to_string(time.count()) + " ms";
}

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "scheme://host:port" of a URL, the port filled in from the scheme; `url` is
// resolved against `base` first when it is relative. None when either cannot
// be read.
std::optional<std::string> origin_of(const char* url, const char* base = nullptr) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  bool parsed = (!base || curl_url_set(handle, CURLUPART_URL, base, 0) == CURLUE_OK) &&
                curl_url_set(handle, CURLUPART_URL, url, 0) == CURLUE_OK &&
                curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (parsed) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : *origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return origin;
}

class CurlTransfer final : public HttpBodySource {
 public:
  CurlTransfer() : easy_(curl_easy_init()), multi_(curl_multi_init()) { error_buffer_[0] = '\0'; }

  ~CurlTransfer() override {
    if (multi_ && easy_ && added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(header_list_);
  }

  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  std::expected<void, std::string> start(const HttpRequest& request) {
    if (!easy_ || !multi_) return std::unexpected(std::string("failed to create a transfer handle"));
    request_body_ = request.body;
    stall_timeout_ = request.stall_timeout;
    connect_timeout_ = request.connect_timeout;
    for (const auto& header : request.headers) {
      if (!append_header(header.name + ": " + header.value)) return std::unexpected(std::string("out of memory"));
      if (header.credential) credential_origin_ = origin_of(request.url.c_str()).value_or(std::string());
    }
    // curl would otherwise wait for a "100 Continue" before sending larger bodies.
    if (!append_header("Expect:")) return std::unexpected(std::string("out of memory"));

    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy_, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // Every encoding this libcurl can decode; without it curl asks for none.
    if (request.accept_compressed) set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_USERAGENT, "corvane");
    set(CURLOPT_HTTPHEADER, header_list_);
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header_line);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body_bytes);
    set(CURLOPT_WRITEDATA, this);
    if (request.method == HttpMethod::Post) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDS, request_body_.data());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
    }
    if (code != CURLE_OK) return std::unexpected(error_text(code));

    if (CURLMcode added = curl_multi_add_handle(multi_, easy_); added != CURLM_OK) {
      return std::unexpected(std::string(curl_multi_strerror(added)));
    }
    added_ = true;
    return {};
  }

  std::expected<HttpResponseHead, std::string> wait_for_head() {
    last_arrival_ = Clock::now();
    while (!body_started_ && !finished_) pump();
    if (finished_ && result_ != CURLE_OK && !body_started_ && !failed_after_final_head()) {
      return std::unexpected(failure_text());
    }
    if (head_.status == 0) return std::unexpected(std::string("the server sent no HTTP response"));
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head_.content_length = static_cast<std::uint64_t>(length);
    }
    return head_;
  }

  std::expected<std::optional<std::string>, std::string> next_chunk() override {
    // Time the caller spends between pieces is not the server's silence.
    last_arrival_ = Clock::now();
    while (pending_.empty() && !finished_) pump();
    if (!pending_.empty()) return std::optional<std::string>(std::exchange(pending_, std::string()));
    if (result_ != CURLE_OK) return std::unexpected(failure_text());
    return std::optional<std::string>();
  }

 private:
  bool append_header(const std::string& line) {
    curl_slist* extended = curl_slist_append(header_list_, line.c_str());
    if (!extended) return false;
    header_list_ = extended;
    return true;
  }

  // One round of the transfer: move whatever data is ready, then, when
  // nothing came of it, sleep until the socket (or one of curl's timers)
  // has something.
  void pump() {
    const std::size_t pending_before = pending_.size();
    const bool started_before = body_started_;
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
      finish(CURLE_RECV_ERROR, curl_multi_strerror(code));
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) finish(message->data.result, {});
    }
    if (finished_ || pending_.size() != pending_before || body_started_ != started_before) return;
    auto silent_for = Clock::now() - last_arrival_;
    if (silent_for >= stall_timeout_) {
      finish(CURLE_OPERATION_TIMEDOUT, "the server sent nothing for " + duration_text(stall_timeout_));
      return;
    }
    auto wait = std::min(kLongestPoll, std::chrono::ceil<std::chrono::milliseconds>(stall_timeout_ - silent_for));
    if (CURLMcode code = curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        code != CURLM_OK) {
      finish(CURLE_RECV_ERROR, curl_multi_strerror(code));
    }
  }

  // A transfer that broke after a complete head but before its body: the
  // failure belongs to the body, unless that head was one curl passes over.
  bool failed_after_final_head() const {
    if (!head_complete_ || head_.status < 200) return false;
    if (head_.status >= 300 && head_.status < 400 && head_.header("Location")) return false;
    long response_code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_code);
    return response_code == head_.status;
  }

  void finish(CURLcode result, std::string multi_error) {
    finished_ = true;
    result_ = result;
    multi_error_ = std::move(multi_error);
  }

  std::string error_text(CURLcode code) const {
    if (error_buffer_[0] != '\0') return error_buffer_;
    return curl_easy_strerror(code);
  }

  std::string failure_text() const {
    if (!refusal_.empty()) return refusal_;
    // Our stall check names its own failure; curl's only time-out is the connect one.
    if (result_ == CURLE_OPERATION_TIMEDOUT && multi_error_.empty()) {
      return "could not connect within " + duration_text(connect_timeout_);
    }
    return multi_error_.empty() ? error_text(result_) : multi_error_;
  }

  // curl drops an Authorization header when a redirect leaves the host, but
  // sends every other header on; a request with a credential therefore
  // stops before following a redirect that leaves its origin.
  bool redirect_may_carry_credential() {
    if (!credential_origin_ || head_.status < 300 || head_.status >= 400) return true;
    auto location = head_.header("Location");
    if (!location) return true;
    char* current = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current);
    auto target = origin_of(location->c_str(), current);
    if (target && !credential_origin_->empty() && *target == *credential_origin_) return true;
    refusal_ = "refused to follow a redirect to " + target.value_or(std::string("an unreadable address")) +
               ": the request's credentials are only sent to " + *credential_origin_;
    return false;
  }

  static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    self->last_arrival_ = Clock::now();
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self->head_ = {};
      self->head_complete_ = false;
      auto fields = trim(line);
      auto space = fields.find(' ');
      if (space == std::string_view::npos) return size * count;
      fields.remove_prefix(space + 1);
      int status = 0;
      auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), status);
      if (error != std::errc()) return size * count;
      self->head_.status = status;
      std::string_view own_reason = trim(std::string_view(end, fields.data() + fields.size() - end));
      std::string_view standard = standard_reason_phrase(status);
      self->head_.reason = std::string(standard.empty() ? own_reason : standard);
      return size * count;
    }
    if (trim(line).empty()) {
      self->head_complete_ = true;
      // Any other return value makes curl abort the transfer.
      return self->redirect_may_carry_credential() ? size * count : 0;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      self->head_.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
  }

  static std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<CurlTransfer*>(self_pointer);
    self->body_started_ = true;
    self->last_arrival_ = Clock::now();
    self->pending_.append(data, size * count);
    return size * count;
  }

  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
  curl_slist* header_list_ = nullptr;
  std::string request_body_;
  std::chrono::milliseconds stall_timeout_{kDefaultStallTimeout};
  std::chrono::milliseconds connect_timeout_{kDefaultConnectTimeout};
  // When the server last sent anything, or the caller began to wait.
  Clock::time_point last_arrival_;
  // The origin that the request's credential headers are meant for, if any.
  std::optional<std::string> credential_origin_;
  std::string refusal_;
  char error_buffer_[CURL_ERROR_SIZE];

  HttpResponseHead head_;
  bool head_complete_ = false;
  bool body_started_ = false;
  std::string pending_;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string multi_error_;
};

}  // namespace

std::expected<HttpResponse, std::string> send_http(const HttpRequest& request) {
  initialise_curl_once();
  auto transfer = std::make_unique<CurlTransfer>();
  if (auto started = transfer->start(request); !started) return std::unexpected(std::move(started).error());
  auto head = transfer->wait_for_head();
  if (!head) return std::unexpected(std::move(head).error());
  return HttpResponse(std::move(*head), std::move(transfer));
}

}  // namespace corvane::platform
