// Rows of the database as the rest of the core sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::db {

struct Meeting {
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::string created_at;
  std::string updated_at;
  std::optional<std::int64_t> duration_seconds;
  std::optional<std::string> audio_path;
  std::string status;
  std::optional<std::string> language;
};

// A meeting row as the statement holds it, for writing replies straight from
// the rows: the texts are valid only while the row is being visited.
struct MeetingView {
  std::int64_t id = 0;
  std::optional<std::string_view> title;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::int64_t> duration_seconds;
  std::optional<std::string_view> audio_path;
  std::string_view status;
  std::optional<std::string_view> language;
};

struct TranscriptSegment {
  std::int64_t id = 0;
  std::int64_t meeting_id = 0;
  std::optional<std::string> speaker;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string content;
};

// A transcript segment row while it is being visited (see MeetingView).
struct TranscriptSegmentView {
  std::int64_t id = 0;
  std::int64_t meeting_id = 0;
  std::optional<std::string_view> speaker;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string_view content;
};

// A segment to insert; the meeting id is given once for the whole batch.
struct NewSegment {
  std::optional<std::string> speaker;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string content;
};

// A stretch of a two-channel recording where one side, or both, speak.
struct SpeakerRun {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string speaker;  // "You", "Other" or "Both"
};

struct SummaryRow {
  std::int64_t id = 0;
  std::int64_t meeting_id = 0;
  std::string summary;
  std::string key_points;  // JSON array of strings
  std::string decisions;   // JSON array of strings
  std::string provider;
  std::string model;
  std::string created_at;
  // Unknown for summaries stored before these were kept.
  std::optional<std::int64_t> context_window;
  std::optional<std::int64_t> parts;
  // The template that made it; none for summaries from before templates.
  std::optional<std::int64_t> template_id;
  std::optional<std::string> template_name;
};

// An action item as a summary names it.
struct ActionItemRaw {
  std::string description;
  std::optional<std::string> assignee;
};

// A summary as the model wrote it, ready to replace the stored one.
struct NewSummary {
  std::optional<std::string> title;
  std::string summary;
  std::string key_points;  // JSON array of strings
  std::string decisions;   // JSON array of strings
  std::string provider;
  std::string model;
  std::vector<ActionItemRaw> action_items;
  // How it was made: the largest context window a request was given, and
  // in how many parts the transcript went (1: whole).
  std::int64_t context_window = 0;
  std::int64_t parts = 1;
  std::optional<std::int64_t> template_id;
  std::optional<std::string> template_name;
};

struct ActionItemRow {
  std::int64_t id = 0;
  std::int64_t meeting_id = 0;
  std::string description;
  std::optional<std::string> assignee;
  bool completed = false;
};

// Text around a search hit; each range is [start, end) of a matched word.
struct Snippet {
  struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
  };
  std::string text;
  std::vector<Range> ranges;
};

// Where a search hit was found: a transcript segment, the meeting's title or
// its newest summary.
enum class HitKind { Segment, Title, Summary };

struct SearchHit {
  HitKind kind = HitKind::Segment;
  std::optional<std::int64_t> segment_id;  // segments only
  std::optional<std::int64_t> start_ms;
  std::optional<std::string> speaker;
  Snippet snippet;
};

// A meeting that matched, with its best hits, best first.
struct SearchResult {
  std::int64_t meeting_id = 0;
  std::optional<std::string> title;
  std::string created_at;
  std::optional<std::int64_t> duration_seconds;
  std::vector<SearchHit> hits;
};

// A summary template as stored. A built-in one has its key here and its
// name and instructions in the code; only `hidden` is ever changed on it.
struct SummaryTemplateRow {
  std::int64_t id = 0;
  std::optional<std::string> builtin;
  std::string name;
  std::string instructions;
  bool hidden = false;
};

// A moment an answer cites: the meeting and the time in its recording.
struct Citation {
  std::int64_t meeting_id = 0;
  std::int64_t start_ms = 0;
  bool operator==(const Citation&) const = default;
};

// A question asked of one meeting, or of all of them (no meeting), with its
// answer once complete.
struct QuestionRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> meeting_id;
  std::string question;
  std::string answer;
  std::vector<Citation> citations;
  std::string provider;
  std::string model;
  std::string created_at;
};

// A transcript segment that holds words of a question, best match first.
struct SegmentMatch {
  std::int64_t segment_id = 0;
  std::int64_t meeting_id = 0;
};

struct Setting {
  std::string key;
  std::string value;
};

}  // namespace corvane::db
