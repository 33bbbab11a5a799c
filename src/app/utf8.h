// Text from outside (a child's output, a chunk of a network stream) made
// into valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD, the
// way lossy UTF-8 decoders do it: a character cut off at the end of the
// input becomes one replacement character.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace corvane
