// Writes JSON text straight from values, without building a tree first: for
// replies made of thousands of rows, where the tree costs more than the rows.
// The text is byte for byte what Json::dump(-1, ' ', false, replace) gives
// for the same values in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace corvane::util {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The key of the next member of the object being written.
  JsonWriter& key(std::string_view name);

  JsonWriter& text(std::string_view value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& optional_text(std::optional<std::string_view> value);
  JsonWriter& optional_integer(std::optional<std::int64_t> value);
  // A small value that already is a tree.
  JsonWriter& value(const Json& value);

  std::string take() { return std::move(out_); }

 private:
  void separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string out_;
  // Whether the object or array being written has no element yet (at the
  // top: whether nothing is written yet), and the same for those around it.
  bool empty_ = true;
  std::vector<bool> enclosing_empty_;
  bool after_key_ = false;
};

// Appends `text` as a quoted JSON string, escaped as Json::dump does without
// ensure_ascii (invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text);

// `json` (text Json::dump wrote without ensure_ascii) as dump with
// ensure_ascii would have written it: every character above U+007E escaped.
std::string ascii_escaped(std::string json);

}  // namespace corvane::util
