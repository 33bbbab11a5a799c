// Pure text building on the caller's thread; nothing shared.
#include "util/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "util/utf8.h"

namespace corvane::util {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned value) {
  char escape[6] = {
      '\\', 'u', kHex[(value >> 12) & 0xF], kHex[(value >> 8) & 0xF], kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
  out.append(escape, sizeof escape);
}

// The two-character escape Json::dump writes for a byte, or nothing when it
// writes a \u escape (the other control characters).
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

// What a byte inside a JSON string needs: nothing, an escape, or (when it is
// not ASCII) a check that the whole text is valid UTF-8.
enum class ByteKind : unsigned char { Plain, Escaped, NonAscii };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (unsigned c = 0; c < kinds.size(); ++c) {
    bool escaped = c < 0x20 || c == '"' || c == '\\';
    kinds[c] = escaped ? ByteKind::Escaped : c >= 0x80 ? ByteKind::NonAscii : ByteKind::Plain;
  }
  return kinds;
}();

ByteKind kind_of(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

// Whether none of the eight bytes of `word` is below 0x20, '"', '\\' or above
// 0x7F. The classic bit tricks: a byte below n (n <= 0x80) borrows into its
// top bit when n is subtracted, and a byte equal to c is zero after ^ c.
bool word_is_plain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  auto any_below = [&](std::uint64_t bytes, unsigned n) { return (bytes - kOnes * n) & ~bytes & kTops; };
  auto any_equal = [&](unsigned c) { return any_below(word ^ (kOnes * c), 1); };
  return ((word & kTops) | any_below(word, 0x20) | any_equal('"') | any_equal('\\')) == 0;
}

// Where the next byte that is not plain ASCII is, from `at` on: eight bytes
// at a time while they are all plain, then byte by byte.
std::size_t next_non_plain(std::string_view text, std::size_t at) {
  for (std::uint64_t word; at + sizeof word <= text.size(); at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if (!word_is_plain(word)) break;
  }
  while (at < text.size() && kind_of(text[at]) == ByteKind::Plain) ++at;
  return at;
}

void append_escape(std::string& out, unsigned char c) {
  if (auto escape = short_escape(c); !escape.empty()) {
    out += escape;
  } else {
    append_unicode_escape(out, c);
  }
}

bool all_plain(std::string_view text) { return next_non_plain(text, 0) == text.size(); }

// Appends `text` in quotes, then `after` (a byte or two), with one check for
// room: a big reply is millions of these, and a check and length update per
// byte cost more than the copy. (The operation ignores the size it is
// handed: libstdc++ 12 passes the grown capacity there, not the size asked.)
void append_quoted(std::string& out, std::string_view text, std::string_view after = {}) {
  const std::size_t old_size = out.size();
  const std::size_t new_size = old_size + text.size() + 2 + after.size();
  out.resize_and_overwrite(new_size, [&](char* data, std::size_t) {
    char* at = data + old_size;
    *at++ = '"';
    at = std::copy(text.begin(), text.end(), at);
    *at++ = '"';
    std::copy(after.begin(), after.end(), at);
    return new_size;
  });
}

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

// Plain runs are appended whole; only the bytes between them are looked at.
void append_json_string(std::string& out, std::string_view text) {
  std::size_t i = next_non_plain(text, 0);
  if (i == text.size()) return append_quoted(out, text);
  bool checked_utf8 = false;
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet appended
  for (; i < text.size(); i = next_non_plain(text, i + 1)) {
    if (kind_of(text[i]) == ByteKind::NonAscii) {
      if (!checked_utf8 && !is_valid_utf8(text.substr(i))) {
        // Rare: let the library place its replacement characters.
        out.resize(start);
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
      checked_utf8 = true;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    append_escape(out, static_cast<unsigned char>(text[i]));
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
  if (!empty_) out_.push_back(',');
  empty_ = false;
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  enclosing_empty_.push_back(empty_);
  empty_ = true;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_.push_back(bracket);
  empty_ = enclosing_empty_.back();
  enclosing_empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  if (all_plain(name)) {
    append_quoted(out_, name, ":");
  } else {
    append_json_string(out_, name);
    out_.push_back(':');
  }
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

JsonWriter& JsonWriter::optional_text(std::optional<std::string_view> value) { return value ? text(*value) : null(); }

JsonWriter& JsonWriter::optional_integer(std::optional<std::int64_t> value) { return value ? integer(*value) : null(); }

JsonWriter& JsonWriter::value(const Json& value) {
  separate();
  out_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return *this;
}

}  // namespace corvane::util
