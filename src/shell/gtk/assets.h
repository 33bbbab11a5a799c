// The files built into the binary: the web page under "ui/" and the bridge
// script the shell injects into it.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace corvane::gtk {

// The bytes of the built-in file at `path` (e.g. "ui/index.html"), or null.
// The caller owns the reference.
GBytes* find_asset(std::string_view path);

// The MIME type a file name's extension calls for.
std::string content_type_for(std::string_view file_name);

}  // namespace corvane::gtk
