// Strict reading of JSON documents: one document, a repeated key in any
// object is an error (nlohmann/json alone would keep the last of the two),
// and typed access that names the field and the place of every fault.
// Unknown keys are simply never asked for.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace corvane::json {

// A fault description, e.g. "missing field `decisions` at the top level".
template <class T>
using Read = std::expected<T, std::string>;

// How deep arrays and objects may nest in JSON that comes from outside.
// The JSON library copies, compares and frees values recursively, so a
// document nested tens of thousands of levels deep would overflow the stack;
// nothing the program reads comes close to this.
inline constexpr int kMaxJsonDepth = 256;

// Whether the arrays and objects of `text` nest at most `max_depth` levels
// deep. A linear scan that skips strings, so it is safe to run before any
// parse, on any text.
bool nesting_within(std::string_view text, int max_depth = kMaxJsonDepth);

// "JSON nested deeper than 256 levels".
std::string too_deep_text();

// Parses `text` as exactly one JSON document (whitespace around it allowed).
// A document nested deeper than kMaxJsonDepth is refused unparsed.
Read<Json> parse_strict(std::string_view text);

// A value with its place in the document ("choices[0].message"; empty for
// the document itself), read with type checks.
class Node {
 public:
  explicit Node(const Json& value, std::string path = {}) : value_(&value), path_(std::move(path)) {}

  const Json& value() const { return *value_; }
  const std::string& path() const { return path_; }

  // A key that must be present (the value must be an object).
  Read<Node> field(std::string_view key) const;
  // A key that may be missing or null; both give nullopt.
  Read<std::optional<Node>> optional_field(std::string_view key) const;

  Read<void> object() const;
  Read<std::string> string() const;
  Read<bool> boolean() const;
  Read<std::vector<Node>> array() const;
  Read<std::vector<std::string>> string_array() const;

 private:
  std::string wrong_type(std::string_view expected) const;

  const Json* value_;
  std::string path_;
};

// `next(*value)`, or the fault of `value` (std::expected::and_then is not in
// this standard library yet).
template <class T, class F>
auto and_then(Read<T>&& value, F&& next) -> std::invoke_result_t<F, T&> {
  if (!value) return std::unexpected(std::move(value).error());
  return std::invoke(std::forward<F>(next), *value);
}

// "at the top level" or "at `path`".
std::string place(std::string_view path);

}  // namespace corvane::json
