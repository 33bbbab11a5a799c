// The one SQLite connection behind one lock. Every store operation is a
// method: it takes the lock on entry, does its statement or batch, and
// releases the lock on every exit. Nothing holds the lock across slow work.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "util/error.h"

struct sqlite3;

namespace corvane::db {

inline constexpr int kSchemaVersion = 7;

class Database {
 public:
  // Opens (creating if missing) and configures the connection, then brings
  // the schema up to date.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path);
  // The two halves of open(), for start-up, which reports them apart.
  static Result<std::shared_ptr<Database>> connect(const std::filesystem::path& path);
  Status migrate();

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Meetings.
  Result<Meeting> create_meeting();
  Result<std::optional<Meeting>> get_meeting(std::int64_t id);
  Result<std::vector<Meeting>> list_meetings();
  // The rows of list_meetings(), each handed to `visit` as the statement reads it.
  Status for_each_meeting(const std::function<void(const MeetingView&)>& visit);
  Status update_meeting_title(std::int64_t id, std::string_view title);
  Status update_meeting_status(std::int64_t id, std::string_view status);
  Status update_meeting_on_stop(std::int64_t id, std::string_view audio_path, std::int64_t duration_seconds);
  Status delete_meeting(std::int64_t id);

  // Transcript.
  Status insert_transcript_segments(std::int64_t meeting_id, const std::vector<NewSegment>& segments);
  Result<std::vector<TranscriptSegment>> get_transcript_segments(std::int64_t meeting_id);
  // The rows of get_transcript_segments(), each handed to `visit` as read.
  Status for_each_transcript_segment(std::int64_t meeting_id,
                                     const std::function<void(const TranscriptSegmentView&)>& visit);
  Status clear_meeting_generated_data(std::int64_t meeting_id);
  // In one transaction: the meeting's transcript becomes `segments` (the
  // search index follows) and its status `status`. On failure nothing
  // changes, so the previous transcript stays readable.
  // The speaker timeline is replaced with the segments (left empty for a
  // one-channel recording).
  Status replace_transcript(std::int64_t meeting_id, const std::vector<NewSegment>& segments, std::string_view status,
                            std::span<const SpeakerRun> timeline = {});
  // In time order; empty when the meeting has none.
  Result<std::vector<SpeakerRun>> get_speaker_timeline(std::int64_t meeting_id);
  Status replace_speaker_timeline(std::int64_t meeting_id, std::span<const SpeakerRun> timeline);
  Result<bool> has_transcript(std::int64_t meeting_id);

  // Search: the meetings whose transcript, title or newest summary holds the
  // words of `text` (any text; the last word may be the start of a word), best
  // first, at most `limit` meetings with up to three hits each. Text without
  // a word gives an empty list.
  Result<std::vector<SearchResult>> search_meetings(std::string_view text, std::int64_t limit);

  // The transcript segments holding any word of `text` (a question: each
  // word counts on its own), best bm25 match first, at most `limit`; of one
  // meeting, or of all when `meeting_id` is none.
  Result<std::vector<SegmentMatch>> rank_segments(std::optional<std::int64_t> meeting_id, std::string_view text,
                                                  std::int64_t limit);
  // The segment and up to `around` segments either side of it in its
  // meeting, in the order they were said.
  Result<std::vector<TranscriptSegment>> segments_around(std::int64_t segment_id, std::int64_t around);

  // Summary templates, built-in first, then the user's in the order made.
  Result<std::vector<SummaryTemplateRow>> list_summary_templates();
  Result<std::optional<SummaryTemplateRow>> get_summary_template(std::int64_t id);
  Result<SummaryTemplateRow> insert_summary_template(std::string_view name, std::string_view instructions);
  // False when no template of the user's has that id.
  Result<bool> update_summary_template(std::int64_t id, std::string_view name, std::string_view instructions);
  Result<bool> set_summary_template_hidden(std::int64_t id, bool hidden);
  Result<bool> delete_summary_template(std::int64_t id);

  // Questions: a row is made when the question is asked (its id names the
  // answer while it streams) and completed with the answer; an answer that
  // failed is deleted. Only complete ones are listed.
  Result<std::int64_t> insert_question(std::optional<std::int64_t> meeting_id, std::string_view question);
  Status complete_question(const QuestionRow& answered);
  Result<std::vector<QuestionRow>> list_questions(std::optional<std::int64_t> meeting_id);
  Result<bool> delete_question(std::int64_t id);

  // Summaries and action items.
  Status insert_summary(std::int64_t meeting_id, std::string_view summary, std::string_view key_points,
                        std::string_view decisions, std::string_view provider, std::string_view model);
  Result<std::optional<SummaryRow>> get_summary(std::int64_t meeting_id);
  Status insert_action_items(std::int64_t meeting_id, const std::vector<ActionItemRaw>& items);
  Result<std::vector<ActionItemRow>> get_action_items(std::int64_t meeting_id);
  // False when no action item has that id.
  Result<bool> set_action_item_completed(std::int64_t id, bool completed);
  // In one transaction: the title (when the summary has one), the summary
  // row and the action items replace the meeting's earlier ones, and the
  // status becomes `status`. On failure the earlier summary stays.
  Status replace_summary(std::int64_t meeting_id, const NewSummary& summary, std::string_view status);

  // The settings table. The API keys belong in the credential store, which
  // SettingsStore puts in front of this.
  Result<std::optional<std::string>> get_setting(std::string_view key);
  Status set_setting(std::string_view key, std::string_view value);
  Result<std::vector<Setting>> get_all_settings();
  // Deletes the setting so that its value is readable neither in the file
  // nor in the WAL afterwards.
  Status wipe_setting(std::string_view key);
  // Rewrites the whole file, so pages that once held removed values are gone
  // from it, not just unlinked.
  Status vacuum();

  // For tests and diagnostics: runs `work` with the raw connection under the lock.
  template <class F>
  auto with_connection(F work) {
    std::lock_guard lock(mutex_);
    return work(connection_);
  }

 private:
  explicit Database(sqlite3* connection) : connection_(connection) {}
  Result<Meeting> create_meeting_titled(std::string_view title);

  std::mutex mutex_;
  sqlite3* connection_;
  // Whether the search's ranking function is on the connection yet.
  bool rank_registered_ = false;
};

// The default title of a meeting created at `now`: one of thirty dish names,
// chosen by the clock's sub-second nanoseconds.
std::string dish_name_for(std::chrono::system_clock::time_point now);

// A title the user typed, as it is stored: one line (control characters
// become spaces), valid UTF-8, without the blanks around it. Empty or longer
// than kMaxTitleCharacters is refused with the text the page shows.
inline constexpr std::size_t kMaxTitleCharacters = 200;
Result<std::string> title_from_user(std::string_view typed);

}  // namespace corvane::db
