/*
 * Stores and reads meeting rows, each method holding the Database's mutex for its work. Reads go
 * through read_meeting_view, which takes the columns in MEETING_COLUMNS order as views into the
 * statement's current row; read_meeting copies them into an owned Meeting, and for_each_meeting
 * hands the views to its visitor directly. dish_name_for names untitled new meetings, and
 * title_from_user turns typed text into a title or an error.
 */
#include <sqlite3.h>

#include <array>

#include "db/connection.h"
#include "db/meeting_updates.h"
#include "db/setting_defaults.h"
#include "db/sqlite.h"
#include "util/utf8.h"

namespace corvane::db {

namespace {

constexpr std::array<const char*, 30> kDishNames = {
    "Ramen",   "Tacos",     "Paella",   "Sushi",    "Croissant",  "Pho",     "Biryani", "Feijoada",
    "Kimchi",  "Curry",     "Pad Thai", "Empanada", "Tiramisu",   "Baklava", "Ceviche", "Goulash",
    "Pierogi", "Shakshuka", "Arepas",   "Dim Sum",  "Moussaka",   "Poutine", "Tagine",  "Bibimbap",
    "Churros", "Hummus",    "Borscht",  "Gyoza",    "Bruschetta", "Rendang"};

#define MEETING_COLUMNS "SELECT id, title, created_at, updated_at, duration_seconds, audio_path, status, language"

// Column indexes follow MEETING_COLUMNS; the text views point into the statement's row and are
// valid only while that row is current.
Result<MeetingView> read_meeting_view(const Statement& row) {
  CORVANE_TRY(id, row.integer(0));
  CORVANE_TRY(title, row.optional_text_view(1));
  CORVANE_TRY(created_at, row.text_view(2));
  CORVANE_TRY(updated_at, row.text_view(3));
  CORVANE_TRY(duration_seconds, row.optional_integer(4));
  CORVANE_TRY(audio_path, row.optional_text_view(5));
  CORVANE_TRY(status, row.text_view(6));
  CORVANE_TRY(language, row.optional_text_view(7));
  return MeetingView{id, title, created_at, updated_at, duration_seconds, audio_path, status, language};
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

Result<Meeting> read_meeting(const Statement& row) {
  CORVANE_TRY(view, read_meeting_view(row));
  return Meeting{view.id,
                 owned(view.title),
                 std::string(view.created_at),
                 std::string(view.updated_at),
                 view.duration_seconds,
                 owned(view.audio_path),
                 std::string(view.status),
                 owned(view.language)};
}

Result<std::optional<Meeting>> select_meeting(sqlite3* connection, std::int64_t id) {
  // id is the primary key, so at most one row comes back.
  CORVANE_TRY(rows, query(connection, MEETING_COLUMNS " FROM meetings WHERE id = ?1", read_meeting, id));
  if (rows.empty()) return std::optional<Meeting>();
  return std::optional<Meeting>(std::move(rows.front()));
}

}  // namespace

std::string dish_name_for(std::chrono::system_clock::time_point now) {
  auto since_epoch = now.time_since_epoch();
  // A clock before the epoch gets the first name instead of indexing with a negative remainder.
  if (since_epoch.count() < 0) return kDishNames[0];
  // Only the sub-second nanoseconds pick the name: a time ending in .123456789 s gives 123456789 %
  // 30 = 9, "Curry".
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  return kDishNames[static_cast<std::size_t>(nanos % 30)];
}

namespace {

// Ordinary space, no-break space (U+00A0) and ideographic space (U+3000).
bool is_blank(char32_t c) { return c == U' ' || c == 0xA0 || c == 0x3000; }
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

}  // namespace

Result<std::string> title_from_user(std::string_view typed) {
  std::string text = util::decode_utf8_lossy(typed);
  std::string line;
  std::size_t characters = 0;
  std::size_t kept_bytes = 0;  // up to the last character that is not blank
  std::size_t kept_characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto character = util::decode_character(text, at);
    bool blank = is_blank(character.value) || is_control(character.value);
    // Leading blanks and controls are dropped outright and not counted as characters.
    if (blank && characters == 0) {
      at += character.length;
      continue;
    }
    // A control inside the title becomes one space, so a pasted line break cannot split it; it
    // still counts as blank for the trailing trim.
    if (is_control(character.value)) {
      line += ' ';
    } else {
      line.append(text, at, character.length);
    }
    ++characters;
    if (!blank) {
      kept_bytes = line.size();
      kept_characters = characters;
    }
    at += character.length;
  }
  // For example "\t Stand\nup  " ends as "Stand up": tab and space skipped, newline made a space,
  // the two trailing spaces cut. Interior runs of blanks stay as typed.
  line.resize(kept_bytes);
  if (line.empty()) return fail(AppError::general("A meeting's title cannot be empty"));
  // The limit counts characters after trimming, not bytes, so trailing spaces never push a title
  // over it.
  if (kept_characters > kMaxTitleCharacters) {
    return fail(
        AppError::general("A meeting's title can have at most " + std::to_string(kMaxTitleCharacters) + " characters"));
  }
  return line;
}

Result<Meeting> Database::create_meeting() {
  return create_meeting_titled(dish_name_for(std::chrono::system_clock::now()));
}

Result<Meeting> Database::create_meeting_titled(std::string_view title) {
  std::lock_guard lock(mutex_);
  // Language comes from the stored language setting, or that setting's default when its row is
  // absent; status always starts as recording.
  CORVANE_CHECK(execute(connection_,
                        "INSERT INTO meetings (title, status, language) VALUES (?1, 'recording', "
                        "COALESCE((SELECT value FROM settings WHERE key = ?2), ?3))",
                        title, setting::kLanguage.key, *setting::kLanguage.value));
  // Read back while the lock is still held, so the last insert rowid belongs to this insert and
  // not another caller's.
  CORVANE_TRY(meeting, select_meeting(connection_, sqlite3_last_insert_rowid(connection_)));
  if (!meeting) return fail(AppError::db("Query returned no rows"));
  return *meeting;
}

Result<std::optional<Meeting>> Database::get_meeting(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return select_meeting(connection_, id);
}

Result<std::vector<Meeting>> Database::list_meetings() {
  std::lock_guard lock(mutex_);
  // created_at has one-second resolution, so meetings created within the same second come in no
  // fixed order.
  return query(connection_, MEETING_COLUMNS " FROM meetings ORDER BY created_at DESC", read_meeting);
}

// The lock is held for the whole walk, so visit runs while it is held.
Status Database::for_each_meeting(const std::function<void(const MeetingView&)>& visit) {
  std::lock_guard lock(mutex_);
  return for_each_row(connection_, MEETING_COLUMNS " FROM meetings ORDER BY created_at DESC", read_meeting_view, visit);
}

Status Database::update_meeting_title(std::int64_t id, std::string_view title) {
  std::lock_guard lock(mutex_);
  // The title is stored as given; the search_title_update trigger re-indexes it.
  return execute(connection_, kSetMeetingTitle, title, id);
}

Status Database::update_meeting_status(std::int64_t id, std::string_view status) {
  std::lock_guard lock(mutex_);
  return execute(connection_, kSetMeetingStatus, status, id);
}

Status Database::update_meeting_on_stop(std::int64_t id, std::string_view audio_path, std::int64_t duration_seconds) {
  std::lock_guard lock(mutex_);
  return execute(connection_,
                 "UPDATE meetings SET audio_path = ?1, duration_seconds = ?2, status = 'complete', "
                 "updated_at = datetime('now') WHERE id = ?3",
                 audio_path, duration_seconds, id);
}

Status Database::delete_meeting(std::int64_t id) {
  std::lock_guard lock(mutex_);
  // The search_meeting_delete trigger removes its title and summary entries from search_index.
  return execute(connection_, "DELETE FROM meetings WHERE id = ?1", id);
}

}  // namespace corvane::db
