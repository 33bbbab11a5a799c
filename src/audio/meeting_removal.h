// Deleting a meeting for good: its row (the schema takes its transcript,
// summary, action items and search entries with it) and its recording file.
//
// Threads: any; the database lock is taken for the row only, never while the
// file is removed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "db/connection.h"
#include "util/error.h"

namespace corvane::audio {

// An unknown id is no failure: there is nothing left to delete. A meeting
// still being recorded is refused. The file is removed only when it lies
// directly in `recordings_dir`, so a stored path can never make the app
// delete anything else.
Status delete_meeting_and_recording(db::Database& db, std::int64_t id, const std::filesystem::path& recordings_dir);

// Whether `file` names an entry directly inside `recordings_dir` (after
// resolving both folders' real paths; the entry itself is not followed).
bool is_in_recordings_dir(const std::filesystem::path& file, const std::filesystem::path& recordings_dir);

}  // namespace corvane::audio
