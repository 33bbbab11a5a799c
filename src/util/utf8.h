// UTF-8 checks and repairs for text that comes from outside: other programs'
// output, network streams, the speech recogniser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::util {

// One step of decoding: the character that starts at `bytes[at]` (which must
// be inside `bytes`) and how many bytes it takes. An ill-formed sequence is
// one U+FFFD over its maximal subpart: the longest start of a well-formed
// sequence there, or a single byte when none starts there (the rule of the
// Unicode standard and the WHATWG encoding standard).
struct DecodedCharacter {
  char32_t value;
  std::size_t length;
  bool valid;
};
DecodedCharacter decode_character(std::string_view bytes, std::size_t at);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// `bytes` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The characters of valid UTF-8 text: every byte that starts one.
std::size_t count_characters(std::string_view text);

// How many bytes at the end of `bytes` are the start of a character whose
// remaining bytes are missing (0 to 3).
std::size_t incomplete_tail_length(std::string_view bytes);

}  // namespace corvane::util
