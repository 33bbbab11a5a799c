// UTF-8 checks and repairs for text that comes from outside: other programs'
// output, network streams, the speech recogniser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::app {

// `bytes` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// How many bytes at the end of `bytes` are the start of a character whose
// remaining bytes are missing (0 to 3).
std::size_t incomplete_tail_length(std::string_view bytes);

}  // namespace corvane::app
