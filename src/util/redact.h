// Masking of secrets in text that is about to be logged or shown: provider
// error bodies may echo the API key that was sent.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane::util {

inline constexpr std::string_view kMasked = "****";

// `text` with every occurrence of a `known` secret (of 6 characters or more)
// and everything that looks like an API key replaced by "****": a token that
// starts with "sk-" and has at least 16 key characters after it, and the
// token after "Bearer ".
std::string mask_secrets(std::string_view text, std::span<const std::string> known = {});

}  // namespace corvane::util
