/*
 * Transcript segments, the speaker timeline and the meeting-level full-text row, as methods of
 * Database. Each public method holds mutex_ for all its statements, and the transcript and
 * timeline writes run in one transaction. Adding segments ends by rebuilding the meeting's
 * meetings_fts row from all its stored segments. Replacing a transcript deletes the timeline and
 * segments first. Reads come either as owned TranscriptSegment copies or, through
 * for_each_transcript_segment, as views into the statement's current row.
 */
#include "db/connection.h"
#include "db/meeting_updates.h"
#include "db/sqlite.h"

namespace corvane::db {

namespace {

// A macro so that the one query is shared by get_transcript_segments and
// for_each_transcript_segment.
#define SEGMENT_QUERY                                                                   \
  "SELECT id, meeting_id, speaker, start_ms, end_ms, content FROM transcript_segments " \
  "WHERE meeting_id = ?1 ORDER BY start_ms ASC"

Result<TranscriptSegmentView> read_segment_view(const Statement& row) {
  CORVANE_TRY(id, row.integer(0));
  CORVANE_TRY(meeting_id, row.integer(1));
  // The views point into the current row and are valid only until the next step.
  CORVANE_TRY(speaker, row.optional_text_view(2));
  CORVANE_TRY(start_ms, row.integer(3));
  CORVANE_TRY(end_ms, row.integer(4));
  CORVANE_TRY(content, row.text_view(5));
  return TranscriptSegmentView{id, meeting_id, speaker, start_ms, end_ms, content};
}

Result<TranscriptSegment> read_segment(const Statement& row) {
  CORVANE_TRY(view, read_segment_view(row));
  // Copies the viewed text so that the segment outlives the statement.
  auto speaker = view.speaker ? std::optional<std::string>(*view.speaker) : std::nullopt;
  return TranscriptSegment{view.id,       view.meeting_id, std::move(speaker),
                           view.start_ms, view.end_ms,     std::string(view.content)};
}

// The meeting-level full-text row: the title and the whole transcript's text,
// rebuilt once per stored batch (see the schema for why not per segment).
constexpr const char* kRefreshMeetingText =
    "INSERT OR REPLACE INTO meetings_fts (rowid, title, content) "
    "SELECT m.id, COALESCE(m.title, ''), GROUP_CONCAT(ts.content, ' ') "
    "FROM meetings m "
    "JOIN transcript_segments ts ON ts.meeting_id = m.id "
    "WHERE m.id = ?1 "
    "GROUP BY m.id";

// The segments and the meeting-level row; the caller holds the lock and the
// transaction.
Status insert_segments(sqlite3* connection, std::int64_t meeting_id, const std::vector<NewSegment>& segments) {
  CORVANE_TRY(insert, Statement::prepare(connection,
                                         "INSERT INTO transcript_segments (meeting_id, speaker, start_ms, end_ms, "
                                         "content) VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (const auto& segment : segments) {
    // The optional speaker binds as NULL when absent.
    insert.bind(1, meeting_id).bind(2, segment.speaker).bind(3, segment.start_ms).bind(4, segment.end_ms);
    insert.bind(5, std::string_view(segment.content));
    CORVANE_CHECK(insert.run());
    CORVANE_CHECK(insert.reset());
  }
  // With no segments the join finds nothing, so the refresh would insert no row and is skipped.
  // Otherwise the refresh rebuilds the row from every stored segment of the meeting, not just this
  // batch.
  if (segments.empty()) return {};
  return execute(connection, kRefreshMeetingText, meeting_id);
}

Status replace_timeline(sqlite3* connection, std::int64_t meeting_id, std::span<const SpeakerRun> timeline) {
  // An empty timeline leaves the meeting with no speaker runs.
  CORVANE_CHECK(execute(connection, "DELETE FROM speaker_runs WHERE meeting_id = ?1", meeting_id));
  CORVANE_TRY(insert, Statement::prepare(connection,
                                         "INSERT INTO speaker_runs (meeting_id, start_ms, end_ms, speaker) "
                                         "VALUES (?1, ?2, ?3, ?4)"));
  for (const auto& run : timeline) {
    insert.bind(1, meeting_id).bind(2, run.start_ms).bind(3, run.end_ms).bind(4, std::string_view(run.speaker));
    CORVANE_CHECK(insert.run());
    CORVANE_CHECK(insert.reset());
  }
  return {};
}

Result<SpeakerRun> read_run(const Statement& row) {
  CORVANE_TRY(start_ms, row.integer(0));
  CORVANE_TRY(end_ms, row.integer(1));
  CORVANE_TRY(speaker, row.text_view(2));
  return SpeakerRun{start_ms, end_ms, std::string(speaker)};
}

}  // namespace

Status Database::insert_transcript_segments(std::int64_t meeting_id, const std::vector<NewSegment>& segments) {
  std::lock_guard lock(mutex_);
  // Segments and the full-text refresh commit together or not at all.
  return in_transaction(connection_, [&] { return insert_segments(connection_, meeting_id, segments); });
}

Status Database::replace_transcript(std::int64_t meeting_id, const std::vector<NewSegment>& segments,
                                    std::string_view status, std::span<const SpeakerRun> timeline) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Status {
    // Timeline, segments, the full-text row and the status all change in this one transaction, so
    // any failure keeps the old transcript.
    CORVANE_CHECK(replace_timeline(connection_, meeting_id, timeline));
    CORVANE_CHECK(execute(connection_, "DELETE FROM transcript_segments WHERE meeting_id = ?1", meeting_id));
    // An empty transcript leaves no meeting-level row to refresh: the old
    // one would keep the previous words findable.
    if (segments.empty()) CORVANE_CHECK(execute(connection_, "DELETE FROM meetings_fts WHERE rowid = ?1", meeting_id));
    CORVANE_CHECK(insert_segments(connection_, meeting_id, segments));
    // The status is set only after the new segments and full-text row are in.
    return execute(connection_, kSetMeetingStatus, status, meeting_id);
  });
}

Result<bool> Database::has_transcript(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  // A captureless lambda converts to the function pointer that query() takes.
  Result<std::int64_t> (*read_one)(const Statement&) = [](const Statement& row) { return row.integer(0); };
  CORVANE_TRY(rows, query(connection_, "SELECT 1 FROM transcript_segments WHERE meeting_id = ?1 LIMIT 1", read_one,
                          meeting_id));
  // Any matching row means the meeting has a transcript; the value itself is never used.
  return !rows.empty();
}

Result<std::vector<SpeakerRun>> Database::get_speaker_timeline(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  // Runs come back ordered by start time.
  return query(connection_,
               "SELECT start_ms, end_ms, speaker FROM speaker_runs WHERE meeting_id = ?1 ORDER BY start_ms", read_run,
               meeting_id);
}

Status Database::replace_speaker_timeline(std::int64_t meeting_id, std::span<const SpeakerRun> timeline) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&] { return replace_timeline(connection_, meeting_id, timeline); });
}

Result<std::vector<TranscriptSegment>> Database::get_transcript_segments(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  return query(connection_, SEGMENT_QUERY, read_segment, meeting_id);
}

Result<std::vector<TranscriptSegment>> Database::segments_around(std::int64_t segment_id, std::int64_t around) {
  std::lock_guard lock(mutex_);
  // Numbers the meeting's segments by start_ms, with id breaking ties, and returns those within
  // `around` of the target's number. With around 2 and the target at number 5, numbers 3 to 7 come
  // back; at number 1, only 1 to 3 do. An unknown segment_id gives no target row and so no rows.
  return query(connection_, R"sql(
WITH ordered AS (
    SELECT id, meeting_id, speaker, start_ms, end_ms, content, row_number() OVER (ORDER BY start_ms, id) AS n
    FROM transcript_segments
    WHERE meeting_id = (SELECT meeting_id FROM transcript_segments WHERE id = ?1)
), target AS (SELECT n FROM ordered WHERE id = ?1)
SELECT id, meeting_id, speaker, start_ms, end_ms, content FROM ordered, target
WHERE ordered.n BETWEEN target.n - ?2 AND target.n + ?2
ORDER BY ordered.n
)sql",
               read_segment, segment_id, around);
}

Status Database::for_each_transcript_segment(std::int64_t meeting_id,
                                             const std::function<void(const TranscriptSegmentView&)>& visit) {
  std::lock_guard lock(mutex_);
  // mutex_ stays held through every visit, and each view points into the current row, valid only
  // for its visit.
  return for_each_row(connection_, SEGMENT_QUERY, read_segment_view, visit, meeting_id);
}

Status Database::clear_meeting_generated_data(std::int64_t meeting_id) {
  std::lock_guard lock(mutex_);
  // One delete per table, stopping at the first that fails.
  CORVANE_CHECK(execute(connection_, "DELETE FROM transcript_segments WHERE meeting_id = ?1", meeting_id));
  CORVANE_CHECK(execute(connection_, "DELETE FROM speaker_runs WHERE meeting_id = ?1", meeting_id));
  CORVANE_CHECK(execute(connection_, "DELETE FROM summaries WHERE meeting_id = ?1", meeting_id));
  return execute(connection_, "DELETE FROM action_items WHERE meeting_id = ?1", meeting_id);
}

}  // namespace corvane::db
