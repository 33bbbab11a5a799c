// The recordings folder as the user manages it: deleting a meeting for good
// (its row, which takes its transcript, summary, action items and search
// entries with it through the schema, and its recording file), and how much
// space the folder takes.
//
// Threads: any; the database lock is taken for the row only, never while
// files are removed or counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

struct RecordingsUsage {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// The regular files directly in the folder (a missing folder is empty).
RecordingsUsage recordings_usage(const std::filesystem::path& recordings_dir);

}  // namespace corvane::audio
