// The moments an answer cites. An answer about one meeting writes the time
// of a line as the line shows it, in square brackets: "[MM:SS]", or
// "[H:MM:SS]" past the first hour. An answer about several meetings puts the
// meeting before the time: "[M12 03:45]". Anything else in brackets is text.
// The page reads answers by the same rule (ui/src/meetings/citations.ts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace corvane::ai {

struct CitationMark {
  std::optional<std::int64_t> meeting_id;  // "[M12 …]"
  std::int64_t start_ms = 0;
  std::size_t begin = 0;  // byte range of the mark, brackets included
  std::size_t end = 0;
};

// Every well-formed mark in the text, in order.
std::vector<CitationMark> find_citation_marks(std::string_view text);

// The answer's citations, each once, in the order first written. A mark
// without a meeting belongs to `own_meeting` (none: it is dropped); a mark
// naming a meeting that was not among `sent` is dropped.
std::vector<db::Citation> citations_in(std::string_view answer, std::optional<std::int64_t> own_meeting,
                                       const std::vector<std::int64_t>& sent);

// "[M12 03:45]": how a line of one of several meetings is marked.
std::string meeting_mark(std::int64_t meeting_id, std::int64_t start_ms);

}  // namespace corvane::ai
