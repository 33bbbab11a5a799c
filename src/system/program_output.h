// Reading what other programs print: their output is bytes in no guaranteed
// encoding, read as UTF-8 with invalid sequences replaced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace corvane::system {

using util::decode_utf8_lossy;

// `text` (valid UTF-8) without leading and trailing Unicode whitespace.
std::string_view trim_whitespace(std::string_view text);

// The lines of `text`, split at line feeds; a carriage return before a line
// feed is dropped, and a final line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace corvane::system
