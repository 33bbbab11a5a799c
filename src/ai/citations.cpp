// Pure functions; no thread or lock of their own.
#include "ai/citations.h"

#include <algorithm>
#include <charconv>

#include "ai/transcript_parts.h"

namespace corvane::ai {

namespace {

// The longest mark: "[M" + 19 digits + " " + "99:59:59" + "]".
constexpr std::size_t kLongestMark = 32;

// An empty string is not a number, so a bracket with nothing before or after its colon never reads
// as a mark.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only: a sign or space fails here. At most 18 digits always fit in an int64, so the
// from_chars check below only matters for callers allowing more.
std::optional<std::int64_t> number(std::string_view digits, std::size_t most_digits) {
  if (!all_digits(digits) || digits.size() > most_digits) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// "MM:SS" (minutes of one or two digits) or "H:MM:SS", minutes and seconds
// below 60.
std::optional<std::int64_t> clock_ms(std::string_view time) {
  // Splits on every colon: "3:45" gives two fields and "1:02:03" three, while "1::3" or ":45"
  // yields an empty field that fails the digit check.
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    std::size_t colon = time.find(':', at);
    fields.push_back(time.substr(at, colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  bool with_hours = fields.size() == 3;
  std::string_view minute_field = fields[fields.size() - 2];
  // Seconds always take two digits, and so do minutes when hours lead. Without hours, minutes may
  // take one or two, so "3:45" and "03:45" both read as 225000.
  if (fields.back().size() != 2 || (with_hours && minute_field.size() != 2)) return std::nullopt;
  std::int64_t hours = 0;
  if (with_hours) {
    auto read = number(fields[0], 2);
    if (!read) return std::nullopt;
    hours = *read;
  }
  auto minutes = number(minute_field, 2);
  auto seconds = number(fields.back(), 2);
  if (!minutes || !seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
  // "1:02:03" gives ((1 * 60 + 2) * 60 + 3) * 1000 = 3723000 ms.
  return ((hours * 60 + *minutes) * 60 + *seconds) * 1000;
}

// The inside of "[…]" as a mark: an optional "M<id> " then the time.
std::optional<CitationMark> read_mark(std::string_view inside) {
  CitationMark mark;
  if (inside.starts_with('M')) {
    std::size_t space = inside.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // An "M" with no digits before the space, as in "[M 03:45]", fails here and the whole bracket
    // stays text.
    auto id = number(inside.substr(1, space - 1), 18);
    if (!id) return std::nullopt;
    mark.meeting_id = *id;
    inside.remove_prefix(space + 1);
  }
  auto ms = clock_ms(inside);
  if (!ms) return std::nullopt;
  mark.start_ms = *ms;
  return mark;
}

}  // namespace

std::vector<CitationMark> find_citation_marks(std::string_view text) {
  std::vector<CitationMark> marks;
  // Each '[' is tried in turn. When another '[' comes before any ']', this one is skipped and the
  // later one gets its own try, so "[[03:45]" yields the mark starting at the second bracket.
  for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
    std::size_t close = text.find_first_of("[]", open + 1);
    if (close == std::string_view::npos || text[close] != ']' || close - open + 1 > kLongestMark) continue;
    if (auto mark = read_mark(text.substr(open + 1, close - open - 1))) {
      // Byte offsets into `text`: `begin` at the '[', `end` one past the ']'.
      mark->begin = open;
      mark->end = close + 1;
      marks.push_back(*mark);
    }
  }
  return marks;
}

std::vector<db::Citation> citations_in(std::string_view answer, std::optional<std::int64_t> own_meeting,
                                       const std::vector<std::int64_t>& sent) {
  std::vector<db::Citation> citations;
  for (const CitationMark& mark : find_citation_marks(answer)) {
    // A meeting named in the mark wins over `own_meeting`.
    std::optional<std::int64_t> meeting = mark.meeting_id ? mark.meeting_id : own_meeting;
    if (!meeting || std::ranges::find(sent, *meeting) == sent.end()) continue;
    db::Citation citation{*meeting, mark.start_ms};
    // Only the first of equal citations is kept, so order follows first appearance.
    if (std::ranges::find(citations, citation) == citations.end()) citations.push_back(citation);
  }
  return citations;
}

std::string meeting_mark(std::int64_t meeting_id, std::int64_t start_ms) {
  return "[M" + std::to_string(meeting_id) + " " + clock_time(start_ms) + "]";
}

}  // namespace corvane::ai
