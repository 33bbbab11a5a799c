#include "util/strict_json.h"

#include <fmt/format.h>

namespace corvane::json {

namespace {

std::string child_path(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : fmt::format("{}.{}", parent, key);
}

std::string element_path(std::string_view parent, std::size_t index) { return fmt::format("{}[{}]", parent, index); }

const char* kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
  }
}

// Builds the document like nlohmann's own DOM parser, but refuses an object
// key that the object already holds. Pointers on the stack stay valid because
// a container only grows while it is the innermost open one.
// The implicit destructor is flagged because nlohmann's own allocates a stack
// to take a deep document apart; running out of memory there ends the
// program, as it would anywhere else.
class StrictBuilder {  // NOLINT(bugprone-exception-escape)
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    Json& object = *open_.back().value;
    if (object.contains(key)) {
      fault_ = fmt::format("duplicate field `{}` {}", key,
                           open_.back().path.empty() ? std::string("in the top-level object")
                                                     : fmt::format("in `{}`", open_.back().path));
      return false;
    }
    key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // what() starts with "[json.exception.parse_error.101] "; the rest is the description.
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
      if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    fault_ = std::string(text);
    return false;
  }

  Json take_root() { return std::move(root_); }
  const std::string& fault() const { return fault_; }

 private:
  struct Open {
    Json* value;
    std::string path;
  };

  // Places `value` where the parser is, returning it and its path.
  std::pair<Json*, std::string> place_value(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return {&root_, std::string()};
    }
    Open& parent = open_.back();
    if (parent.value->is_array()) {
      std::size_t index = parent.value->size();
      parent.value->push_back(std::move(value));
      return {&parent.value->back(), element_path(parent.path, index)};
    }
    Json& slot = (*parent.value)[key_];
    slot = std::move(value);
    return {&slot, child_path(parent.path, key_)};
  }

  bool add(Json value) {
    place_value(std::move(value));
    return true;
  }

  bool open(Json container) {
    auto [value, path] = place_value(std::move(container));
    open_.push_back({value, std::move(path)});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
  std::string fault_;
};

}  // namespace

std::string place(std::string_view path) {
  return path.empty() ? std::string("at the top level") : fmt::format("at `{}`", path);
}

bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string too_deep_text() { return fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth); }

Read<Json> parse_strict(std::string_view text) {
  if (!nesting_within(text)) return std::unexpected(too_deep_text());
  StrictBuilder builder;
  bool parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
  if (!parsed) return std::unexpected(builder.fault().empty() ? std::string("invalid JSON") : builder.fault());
  return builder.take_root();
}

std::string Node::wrong_type(std::string_view expected) const {
  return fmt::format("invalid type {}: expected {}, found {}", place(path_), expected, kind_of(*value_));
}

Read<void> Node::object() const {
  if (!value_->is_object()) return std::unexpected(wrong_type("an object"));
  return {};
}

Read<Node> Node::field(std::string_view key) const {
  if (auto is_object = object(); !is_object) return std::unexpected(is_object.error());
  auto it = value_->find(key);
  if (it == value_->end()) {
    return std::unexpected(path_.empty() ? fmt::format("missing field `{}` at the top level", key)
                                         : fmt::format("missing field `{}` in `{}`", key, path_));
  }
  return Node(*it, child_path(path_, key));
}

Read<std::optional<Node>> Node::optional_field(std::string_view key) const {
  if (auto is_object = object(); !is_object) return std::unexpected(is_object.error());
  auto it = value_->find(key);
  if (it == value_->end() || it->is_null()) return std::optional<Node>();
  return std::optional<Node>(Node(*it, child_path(path_, key)));
}

Read<std::string> Node::string() const {
  if (!value_->is_string()) return std::unexpected(wrong_type("a string"));
  return value_->get<std::string>();
}

Read<bool> Node::boolean() const {
  if (!value_->is_boolean()) return std::unexpected(wrong_type("a boolean"));
  return value_->get<bool>();
}

Read<std::vector<Node>> Node::array() const {
  if (!value_->is_array()) return std::unexpected(wrong_type("an array"));
  std::vector<Node> elements;
  elements.reserve(value_->size());
  for (std::size_t i = 0; i < value_->size(); ++i) elements.emplace_back((*value_)[i], element_path(path_, i));
  return elements;
}

Read<std::vector<std::string>> Node::string_array() const {
  auto elements = array();
  if (!elements) return std::unexpected(elements.error());
  std::vector<std::string> texts;
  texts.reserve(elements->size());
  for (const Node& element : *elements) {
    auto text = element.string();
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace corvane::json
