/*
 * Turns a Range header into first and last byte offsets within a file of `total` bytes. A header
 * in another unit or naming several ranges yields no range and no flag, so the whole file is
 * served. A single range that does not parse, is reversed, or starts past the end is
 * unsatisfiable. Anything else is clamped to the last byte.
 */
#include "platform/byte_range.h"

#include <algorithm>
#include <string>

namespace corvane::platform {

AskedRange parse_range(std::string_view header, std::int64_t total) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  std::string_view range = header.substr(kUnit.size());
  auto dash = range.find('-');
  // Checked before anything else, so "bytes=0-1,5-6" serves the whole file instead of being judged
  // as one range.
  if (range.find(',') != std::string_view::npos) return {};
  if (dash == std::string_view::npos) return {.unsatisfiable = true};
  auto number = [](std::string_view text) -> std::optional<std::int64_t> {
    // Digits only, so no sign or space is accepted. At most 18 digits keeps std::stoll below the
    // int64 limit of about 9.2e18, so it never throws.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(std::stoll(std::string(text)));
  };
  std::string_view first_text = range.substr(0, dash);
  std::string_view last_text = range.substr(dash + 1);
  auto first = number(first_text);
  auto last = number(last_text);
  if ((!first_text.empty() && !first) || (!last_text.empty() && !last) || (!first && !last)) {
    return {.unsatisfiable = true};
  }
  if (!first) {
    if (*last == 0 || total == 0) return {.unsatisfiable = true};
    // Suffix range: "-200" on 1000 bytes gives 800 to 999, and "-5000" gives 0 to 999. An empty
    // file has no last byte.
    return {std::pair{std::max<std::int64_t>(0, total - *last), total - 1}};
  }
  if (last && *last < *first) return {.unsatisfiable = true};
  if (*first >= total) return {.unsatisfiable = true};
  // "500-" on 1000 bytes gives 500 to 999, and "0-5000" gives 0 to 999. A first byte of 1000 was
  // already rejected above.
  return {std::pair{*first, last ? std::min(*last, total - 1) : total - 1}};
}

}  // namespace corvane::platform
