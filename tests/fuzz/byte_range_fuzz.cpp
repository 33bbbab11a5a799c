// The recordings server's Range header: whatever it says, a range it accepts
// lies inside the file. The first eight bytes give the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(std::uint64_t)) return 0;
  std::uint64_t raw = 0;
  std::memcpy(&raw, data, sizeof raw);
  auto total = static_cast<std::int64_t>(raw >> 1);  // a file size: never negative
  std::string_view header(reinterpret_cast<const char*>(data) + sizeof raw, size - sizeof raw);
  auto asked = corvane::platform::parse_range(header, total);
  if (asked.range) {
    auto [first, last] = *asked.range;
    if (asked.unsatisfiable || first < 0 || first > last || last >= total) std::abort();
  }
  return 0;
}
