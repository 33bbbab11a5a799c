// Cutting a transcript too long for one request into parts that fit, at line
// boundaries, each part starting a few lines before the previous one ended
// so that nothing said across a cut loses its context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ai {

// One segment as the model reads it: "[You] …", and when it was said.
struct TranscriptLine {
  std::int64_t start_ms = 0;
  std::string text;
};

// "12:34" ("1:02:03" past the first hour): how lines and citations write
// the time a thing was said.
std::string clock_time(std::int64_t start_ms);

// "[12:34] [You] …" ("[1:02:03] …" past the first hour).
std::string timed_line(const TranscriptLine& line);

// Lines [first, end) of the transcript.
struct LineRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// Consecutive ranges covering every line, each costing at most `budget` and
// each (after the first) starting `overlap` lines before the previous one
// ended, yet always moving on. None when a single line costs more than the
// budget.
std::optional<std::vector<LineRange>> split_into_parts(const std::vector<std::size_t>& line_costs, std::size_t budget,
                                                       std::size_t overlap);

}  // namespace corvane::ai
