/*
 * Looks up files compiled into the binary's GResource bundle under a fixed prefix, and picks a
 * MIME type for a file name from its extension.
 */
#include "shell/gtk/assets.h"

#include <gio/gio.h>

#include <array>
#include <utility>

extern "C" GResource* corvane_assets_get_resource(void);

namespace corvane::gtk {

GBytes* find_asset(std::string_view path) {
  std::string resource_path = "/app/corvane/desktop/" + std::string(path);
  // "ui/index.html" becomes "/app/corvane/desktop/ui/index.html". Lookup errors are discarded, so
  // a missing file simply yields null.
  return g_resource_lookup_data(corvane_assets_get_resource(), resource_path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                nullptr);
}

std::string content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Suffixes are compared case-sensitively in table order, so "INDEX.HTML" falls through to the
  // generic binary type.
  for (const auto& [extension, type] : kTypes) {
    if (file_name.size() >= extension.size() && file_name.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace corvane::gtk
