// The strict JSON reader on any text: it parses or names the fault, and the
// typed access on what it parsed never goes wrong.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = corvane::json::parse_strict(text);
  if (!parsed) return 0;
  corvane::json::Node root(*parsed);
  (void)root.object();
  (void)root.string();
  (void)root.boolean();
  (void)root.string_array();
  if (auto items = root.array()) {
    for (const auto& item : *items) (void)item.field("id");
  }
  if (auto field = root.optional_field("choices"); field && *field) {
    (void)(*field)->array();
  }
  (void)parsed->dump(-1, ' ', false, corvane::Json::error_handler_t::replace);
  return 0;
}
