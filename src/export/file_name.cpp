/*
 * Turns a meeting's title and creation time into an export file name. The title is cleaned of
 * characters file systems reject, trimmed of dots and spaces, and kept clear of Windows device
 * names. It is prefixed by the date when created_at starts with one, cut to kMaxStemBytes without
 * splitting a character, and given the extension.
 */
#include "export/file_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane::meeting_export {

namespace {

constexpr std::string_view kForbidden = "<>:\"/\\|?*";
constexpr std::array<std::string_view, 4> kReservedNames = {"CON", "PRN", "AUX", "NUL"};

bool is_date(std::string_view text) {
  // Only the first ten characters are checked: digits, with dashes at positions 4 and 7.
  if (text.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Forbidden and control characters become spaces; runs of spaces become one.
std::string cleaned(std::string_view title) {
  std::string out;
  for (char c : title) {
    auto byte = static_cast<unsigned char>(c);
    bool blank = byte < 0x20 || byte == 0x7F || kForbidden.find(c) != std::string_view::npos || c == ' ';
    if (blank) {
      // A blank is added only after a kept character, so leading blanks vanish and "a:/ b" becomes
      // "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Cut at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string without_trailing_dots_and_spaces(std::string_view text) {
  std::size_t end = text.find_last_not_of(". ");
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

bool is_reserved_device(std::string_view stem) {
  std::string upper;
  // Only the part before the first dot is compared, so "con.txt" counts as reserved.
  for (char c : stem.substr(0, stem.find('.'))) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (std::ranges::find(kReservedNames, upper) != kReservedNames.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         std::isdigit(static_cast<unsigned char>(upper[3]));
}

}  // namespace

std::string file_name_for(const std::optional<std::string>& title, std::string_view created_at,
                          std::string_view extension) {
  std::string stem = without_trailing_dots_and_spaces(cleaned(title.value_or("")));
  auto start = stem.find_first_not_of(". ");
  stem = start == std::string::npos ? std::string() : stem.substr(start);
  // An empty or reserved stem gets "Meeting" in front, so a title of "..." becomes "Meeting" and
  // "con" becomes "Meeting con".
  if (stem.empty() || is_reserved_device(stem)) stem = "Meeting" + (stem.empty() ? "" : " " + stem);
  if (is_date(created_at)) stem = std::string(created_at.substr(0, 10)) + " " + stem;
  // Trimmed again because the cut can leave a dot or space at the end.
  stem = without_trailing_dots_and_spaces(cut_utf8(stem, kMaxStemBytes));
  return stem + "." + std::string(extension);
}

}  // namespace corvane::meeting_export
