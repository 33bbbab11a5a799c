// The page's own URL scheme: corvane://app/… serves the built-in web page
// from the binary, every response under the page's security policy.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace corvane::gtk {

inline constexpr const char* kPageScheme = "corvane";
inline constexpr std::string_view kPageOrigin = "corvane://app";

// "corvane://app/" + page, e.g. page_url("index.html?overlay=true").
std::string page_url(std::string_view page);

// Whether `uri` is a document of our own page (the only documents that may
// talk to the core).
bool is_page_url(std::string_view uri);

// The page's security policy: only its own origin by default; connections to
// itself and to the local Ollama server; inline styles; media from itself
// and from the recordings server at `recordings_origin`.
std::string content_security_policy(std::string_view recordings_origin);

void register_page_scheme(WebKitWebContext* context, std::string security_policy);

}  // namespace corvane::gtk
