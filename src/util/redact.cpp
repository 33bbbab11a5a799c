/*
 * Masks secrets in a copy of the text in order: every known secret, then "sk-" keys, then the
 * tokens after "Bearer " or "bearer ".
 */
#include "util/redact.h"

#include <array>
#include <cctype>

namespace corvane::util {

namespace {

constexpr std::size_t kShortestKnownSecret = 6;
constexpr std::size_t kShortestKeyBody = 16;

bool is_key_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

std::size_t key_run(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_key_char(text[end])) ++end;
  return end - from;
}

void mask_known(std::string& text, std::string_view secret) {
  if (secret.size() < kShortestKnownSecret) return;
  // The search resumes after the inserted mask: secret "abcdef" in "xabcdefabcdef" becomes
  // "x****abcdef", then "x********".
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMasked.size())) {
    text.replace(at, secret.size(), kMasked);
  }
}

// Masks the run of key characters after each `prefix` that starts a token,
// when the run is at least `shortest` long; the prefix stays.
void mask_after(std::string& text, std::string_view prefix, std::size_t shortest) {
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    // A prefix right after a key character sits inside a longer token, as in "task-…", and is
    // skipped.
    if (at > 0 && is_key_char(text[at - 1])) continue;
    std::size_t start = at + prefix.size();
    std::size_t length = key_run(text, start);
    // Shorter runs stay: with 16 for "sk-", "sk-short" is kept as written.
    if (length >= shortest) text.replace(start, length, kMasked);
  }
}

}  // namespace

std::string mask_secrets(std::string_view text, std::span<const std::string> known) {
  std::string masked(text);
  for (const std::string& secret : known) mask_known(masked, secret);
  mask_after(masked, "sk-", kShortestKeyBody);
  // A minimum of 1 masks any token after Bearer, however short.
  for (std::string_view bearer : std::array<std::string_view, 2>{"Bearer ", "bearer "}) mask_after(masked, bearer, 1);
  return masked;
}

}  // namespace corvane::util
