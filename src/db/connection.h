// The one SQLite connection behind one lock. Every store operation is a
// method: it takes the lock on entry, does its statement or batch, and
// releases the lock on every exit. Nothing holds the lock across slow work.
#pragma once

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "db/records.h"
#include "platform/credential_store.h"

struct sqlite3;

namespace corvane::db {

inline constexpr int kSchemaVersion = 3;

class Database {
 public:
  // Opens (creating if missing) and configures the connection, then brings
  // the schema up to date. `secrets` holds the API keys; without one they
  // stay in the settings table.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path,
                                                std::shared_ptr<platform::CredentialStore> secrets = nullptr);
  // The two halves of open(), for start-up, which reports them apart.
  static Result<std::shared_ptr<Database>> connect(const std::filesystem::path& path,
                                                   std::shared_ptr<platform::CredentialStore> secrets = nullptr);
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

  // Search: the meetings whose transcript, title or newest summary holds the
  // words of `text` (any text; the last word may be the start of a word), best
  // first, at most `limit` meetings with up to three hits each. Text without
  // a word gives an empty list.
  Result<std::vector<SearchResult>> search_meetings(std::string_view text, std::int64_t limit);

  // Summaries and action items.
  Status insert_summary(std::int64_t meeting_id, std::string_view summary, std::string_view key_points,
                        std::string_view decisions, std::string_view provider, std::string_view model);
  Result<std::optional<SummaryRow>> get_summary(std::int64_t meeting_id);
  Status insert_action_items(std::int64_t meeting_id, const std::vector<ActionItemRaw>& items);
  Result<std::vector<ActionItemRow>> get_action_items(std::int64_t meeting_id);

  // Settings. The API keys live in the credential store.
  Result<std::optional<std::string>> get_setting(std::string_view key);
  Status set_setting(std::string_view key, std::string_view value);
  Result<std::vector<Setting>> get_all_settings();

  // For tests and diagnostics: runs `work` with the raw connection under the lock.
  template <class F>
  auto with_connection(F work) {
    std::lock_guard lock(mutex_);
    return work(connection_);
  }

 private:
  Database(sqlite3* connection, std::shared_ptr<platform::CredentialStore> secrets)
      : connection_(connection), secrets_(std::move(secrets)) {}
  Result<Meeting> create_meeting_titled(std::string_view title);
  Result<std::optional<std::string>> get_table_setting(std::string_view key);
  Status set_table_setting(std::string_view key, std::string_view value);
  // Caller holds mutex_.
  Status wipe_table_secret(std::string_view key);

  std::mutex mutex_;
  sqlite3* connection_;
  std::shared_ptr<platform::CredentialStore> secrets_;
};

// The default title of a meeting created at `now`: one of thirty dish names,
// chosen by the clock's sub-second nanoseconds.
std::string dish_name_for(std::chrono::system_clock::time_point now);

// Keys whose values are secrets kept in the credential store.
bool is_secret_setting(std::string_view key);

}  // namespace corvane::db
