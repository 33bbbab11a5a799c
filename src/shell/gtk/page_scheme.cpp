// Scheme requests arrive on the main thread and are answered at once from
// memory.
#include "shell/gtk/page_scheme.h"

#include <fmt/format.h>

#include <sstream>

#include "shell/gtk/assets.h"

namespace corvane::gtk {

namespace {

// The asset named by a request path, or "" when the path may not name one.
std::string asset_name(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are stripped first, so "/" and "" both mean the index page.
  if (path.empty()) return "index.html";
  std::string name(path);
  std::istringstream parts(name);
  // Any empty, "." or ".." segment refuses the whole path: "js/app.js" passes, while "js//app.js"
  // and "../x" both give "".
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == "." || part == "..") return {};
  }
  return name;
}

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& policy = *static_cast<std::string*>(data);
  if (!is_page_url(webkit_uri_scheme_request_get_uri(request))) {
    return refuse(request, "Not found");
  }
  std::string name = asset_name(webkit_uri_scheme_request_get_path(request));
  // The asset's GBytes is unreffed at the end, after the memory stream has taken its own
  // reference.
  GBytes* bytes = name.empty() ? nullptr : find_asset("ui/" + name);
  if (!bytes) return refuse(request, fmt::format("Not found: {}", webkit_uri_scheme_request_get_path(request)));

  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The type goes both into the response's content type and into its header list, next to the
  // policy and no-store.
  std::string type = content_type_for(name);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string page_url(std::string_view page) { return fmt::format("{}/{}", kPageOrigin, page); }

bool is_page_url(std::string_view uri) {
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri.starts_with(prefix) || uri == kPageOrigin;
}

std::string content_security_policy(std::string_view recordings_origin) {
  return fmt::format(
      "default-src 'self'; "
      "connect-src 'self'; "
      "style-src 'self' 'unsafe-inline'; "
      "media-src 'self' {}",
      recordings_origin);
}

// The policy string is copied to the heap for `serve` and deleted by the destroy notify once the
// context lets the handler go.
void register_page_scheme(WebKitWebContext* context, std::string security_policy) {
  webkit_web_context_register_uri_scheme(
      context, kPageScheme, serve, new std::string(std::move(security_policy)),
      +[](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace corvane::gtk
