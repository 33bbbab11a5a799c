// Pure functions; no thread or lock of their own.
#include "ai/transcript_parts.h"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::ai {

std::string clock_time(std::int64_t start_ms) {
  std::int64_t seconds = std::max<std::int64_t>(start_ms, 0) / 1000;
  std::int64_t hours = seconds / 3600;
  std::int64_t minutes = seconds / 60 % 60;
  return hours > 0 ? fmt::format("{}:{:02}:{:02}", hours, minutes, seconds % 60)
                   : fmt::format("{:02}:{:02}", minutes, seconds % 60);
}

std::string timed_line(const TranscriptLine& line) { return "[" + clock_time(line.start_ms) + "] " + line.text; }

namespace {

// The next part repeats the last `overlap` lines of [first, end), as many as
// leave room for at least one new line, and starts later than this one did.
std::size_t next_part_start(const std::vector<std::size_t>& costs, std::size_t budget, std::size_t first,
                            std::size_t end, std::size_t overlap) {
  std::size_t next = std::max(first + 1, end > overlap ? end - overlap : 0);
  std::size_t repeated = 0;
  for (std::size_t i = next; i < end; ++i) repeated += costs[i];
  while (next < end && repeated + costs[end] > budget) repeated -= costs[next++];
  return next;
}

}  // namespace

std::optional<std::vector<LineRange>> split_into_parts(const std::vector<std::size_t>& line_costs, std::size_t budget,
                                                       std::size_t overlap) {
  std::vector<LineRange> parts;
  std::size_t first = 0;
  while (first < line_costs.size()) {
    std::size_t end = first;
    std::size_t cost = 0;
    while (end < line_costs.size() && cost + line_costs[end] <= budget) cost += line_costs[end++];
    if (end == first) return std::nullopt;
    parts.push_back({first, end});
    if (end == line_costs.size()) break;
    first = next_part_start(line_costs, budget, first, end, overlap);
  }
  return parts;
}

}  // namespace corvane::ai
