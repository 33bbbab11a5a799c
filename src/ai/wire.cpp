// Runs on the caller's thread (an async task) and holds no lock.
#include "ai/wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "util/redact.h"
#include "util/utf8.h"

namespace corvane::ai::wire {

namespace {

// A language model may think for minutes before the first byte of a reply
// that is not streamed; a server silent for longer than this is stuck.
constexpr std::chrono::milliseconds kReplyStallTimeout = std::chrono::minutes(10);
// A check lists models or tags, which a server answers at once.
constexpr std::chrono::milliseconds kCheckTimeout = std::chrono::seconds(10);

bool breaks_header(std::string_view value) {
  return std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The secret values among the headers: a credential header's value, and
// for "Bearer <key>" the key alone too.
std::vector<std::string> credentials_of(const std::vector<platform::HttpHeader>& headers) {
  std::vector<std::string> secrets;
  for (const auto& header : headers) {
    if (!header.credential) continue;
    std::string_view value = header.value;
    secrets.emplace_back(value);
    if (value.starts_with("Bearer ")) secrets.emplace_back(value.substr(7));
  }
  return secrets;
}

// A value with a line break would end the header and start another.
Status check_header_values(Provider provider, const std::vector<platform::HttpHeader>& headers) {
  for (const auto& header : headers) {
    if (breaks_header(header.value)) {
      return fail(request_failure(provider, fmt::format("the {} header contains a line break", header.name)));
    }
  }
  return {};
}

}  // namespace

AppError parse_failure(Provider provider, std::string_view fault) {
  return AppError::general(fmt::format("Failed to parse {} response: {}", provider.name, fault));
}

AppError request_failure(Provider provider, std::string_view fault) {
  return AppError::general(fmt::format("{} request failed: {}", provider.name, fault));
}

Result<platform::HttpResponse> post_for_stream(Provider provider, std::string url, std::string body,
                                               std::vector<platform::HttpHeader> headers) {
  CORVANE_CHECK(check_header_values(provider, headers));
  auto secrets = credentials_of(headers);
  auto request = platform::post_json_request(std::move(url), std::move(body), std::move(headers));
  request.stall_timeout = kReplyStallTimeout;
  request.accept_compressed = true;  // no progress is read from the body's length
  auto response = platform::send_http(request);
  if (!response) return fail(request_failure(provider, response.error()));
  if (!response->is_success()) {
    // A provider may quote the key it refused; the error is logged and shown.
    std::string text =
        util::mask_secrets(util::decode_utf8_lossy(response->read_all().value_or(std::string())), secrets);
    return fail(AppError::general(fmt::format("{} returned {}: {}", provider.name, response->status_text(), text)));
  }
  return std::move(*response);
}

Result<platform::HttpResponse> get_for_check(Provider provider, std::string url,
                                             std::vector<platform::HttpHeader> headers) {
  CORVANE_CHECK(check_header_values(provider, headers));
  auto request = platform::get_request(std::move(url), std::move(headers));
  request.connect_timeout = kCheckTimeout;
  request.stall_timeout = kCheckTimeout;
  auto response = platform::send_http(request);
  if (!response) return fail(request_failure(provider, response.error()));
  return std::move(*response);
}

bool is_event_stream(const platform::HttpResponse& response) {
  auto type = response.head().header("Content-Type");
  return type && type->starts_with("text/event-stream");
}

Status read_events(Provider provider, platform::HttpResponse& response,
                   const std::function<Result<bool>(const ServerSentEvent&)>& take) {
  EventStreamReader reader;
  while (true) {
    auto piece = response.next_chunk();
    if (!piece) return fail(request_failure(provider, piece.error()));
    if (!*piece) return fail(request_failure(provider, "the answer ended before it was complete"));
    for (const ServerSentEvent& event : reader.feed(**piece)) {
      CORVANE_TRY(done, take(event));
      if (done) return {};
    }
  }
}

}  // namespace corvane::ai::wire
