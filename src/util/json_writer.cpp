// Pure text building on the caller's thread; nothing shared.
#include "util/json_writer.h"

#include <charconv>

#include "util/utf8.h"

namespace corvane::util {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned value) {
  char escape[6] = {'\\', 'u', kHex[(value >> 12) & 0xF], kHex[(value >> 8) & 0xF], kHex[(value >> 4) & 0xF],
                    kHex[value & 0xF]};
  out.append(escape, sizeof escape);
}

// The escape Json::dump writes for a character below 0x20, '"' or '\', or
// nothing when the byte is written as it is.
std::string_view short_escape(unsigned char c) {
  switch (c) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return {};
  }
}

bool written_as_is(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// The code point starting at `at` of valid UTF-8 and its length in bytes.
std::pair<unsigned, std::size_t> decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned lead = byte(at);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  unsigned value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3Fu);
  return {value, length};
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  bool checked_utf8 = false;
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (written_as_is(c)) {
      if (c >= 0x80 && !checked_utf8) {
        if (!is_valid_utf8(text)) {
          // Rare: let the library place its replacement characters.
          out.resize(start);
          out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
          return;
        }
        checked_utf8 = true;
      }
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (auto escape = short_escape(c); !escape.empty()) {
      out += escape;
    } else {
      append_unicode_escape(out, c);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string ascii_escaped(std::string json) {
  std::size_t first = 0;
  while (first < json.size() && static_cast<unsigned char>(json[first]) < 0x7F) ++first;
  if (first == json.size()) return json;
  std::string out(json, 0, first);
  out.reserve(json.size() + 64);
  for (std::size_t i = first; i < json.size();) {
    auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == 0x7F) {
      append_unicode_escape(out, c);
      ++i;
    } else {
      auto [code_point, length] = decode_at(json, i);
      if (code_point <= 0xFFFF) {
        append_unicode_escape(out, code_point);
      } else {
        append_unicode_escape(out, 0xD7C0 + (code_point >> 10));
        append_unicode_escape(out, 0xDC00 + (code_point & 0x3FF));
      }
      i += length;
    }
  }
  return out;
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  separate();
  append_json_string(out_, value);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  separate();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::optional_text(std::optional<std::string_view> value) {
  return value ? text(*value) : null();
}

JsonWriter& JsonWriter::optional_integer(std::optional<std::int64_t> value) {
  return value ? integer(*value) : null();
}

JsonWriter& JsonWriter::value(const Json& value) {
  separate();
  out_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return *this;
}

}  // namespace corvane::util
