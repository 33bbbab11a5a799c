// Reading an HTTP Range header against a file of known size. Kept apart from
// the server that uses it so it can be tested and fuzzed without GTK.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace corvane::platform {

struct AskedRange {
  std::optional<std::pair<std::int64_t, std::int64_t>> range;  // first and last byte
  bool unsatisfiable = false;
};

// One byte range, "bytes=a-b", "bytes=a-" or "bytes=-n", clamped to the file.
// Several ranges and other units are ignored and the whole file is served,
// as HTTP allows; media players ask for one range. A byte range that does
// not read as one ("bytes= 0-1", "bytes=+1-2", "bytes=5-2", "bytes=x") is unsatisfiable:
// guessing at it would serve bytes nobody asked for.
AskedRange parse_range(std::string_view header, std::int64_t total);

}  // namespace corvane::platform
