// Runs on the caller's thread (an async task) and holds no lock.
#include "ai/wire.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/utf8.h"

namespace corvane::ai::wire {

namespace {

bool breaks_header(std::string_view value) {
  return std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

AppError parse_failure(Provider provider, std::string_view fault) {
  return AppError::general(fmt::format("Failed to parse {} response: {}", provider.name, fault));
}

Result<std::string> post_json(Provider provider, std::string url, std::string body,
                              std::vector<platform::HttpHeader> headers) {
  // A value with a line break would end the header and start another.
  for (const auto& header : headers) {
    if (breaks_header(header.value)) {
      return fail(AppError::general(
          fmt::format("{} request failed: the {} header contains a line break", provider.name, header.name)));
    }
  }
  auto response = platform::http_post_json(std::move(url), std::move(body), std::move(headers));
  if (!response) return fail(AppError::general(fmt::format("{} request failed: {}", provider.name, response.error())));
  if (!response->is_success()) {
    std::string text = app::decode_utf8_lossy(response->read_all().value_or(std::string()));
    return fail(AppError::general(fmt::format("{} returned {}: {}", provider.name, response->status_text(), text)));
  }
  auto text = response->read_all();
  if (!text) return fail(parse_failure(provider, text.error()));
  return std::move(*text);
}

}  // namespace corvane::ai::wire
