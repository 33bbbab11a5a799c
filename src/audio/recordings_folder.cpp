/*
 * Deletes a meeting's row before its recording file, refusing a meeting still recording and
 * keeping any file whose parent does not resolve to the recordings folder; also totals the regular
 * files directly in that folder.
 */
#include "audio/recordings_folder.h"

#include <system_error>

#include "util/log.h"

namespace corvane::audio {

namespace {

constexpr const char* kTarget = "corvane::audio::removal";

}  // namespace

bool is_in_recordings_dir(const std::filesystem::path& file, const std::filesystem::path& recordings_dir) {
  // Relative paths and names of . or .. are refused before any lookup.
  if (!file.is_absolute() || !file.has_filename() || file.filename() == "." || file.filename() == "..") return false;
  std::error_code error;
  auto folder = std::filesystem::canonical(recordings_dir, error);
  if (error) return false;
  // Only the parent is resolved, weakly so that it need not exist; a symlink named as the file is
  // removed itself, not its target.
  auto parent = std::filesystem::weakly_canonical(file.parent_path(), error);
  return !error && parent == folder;
}

Status delete_meeting_and_recording(db::Database& db, std::int64_t id, const std::filesystem::path& recordings_dir) {
  CORVANE_TRY(meeting, db.get_meeting(id));
  if (!meeting) return {};
  if (meeting->status == "recording") {
    return fail(AppError::general("Stop the recording before deleting this meeting"));
  }
  // The row goes first; a file that then cannot be removed is reported as an IO error while the
  // meeting stays deleted.
  CORVANE_CHECK(db.delete_meeting(id));
  if (!meeting->audio_path) return {};
  std::filesystem::path file(*meeting->audio_path);
  if (!is_in_recordings_dir(file, recordings_dir)) {
    log::warn(kTarget, "meeting {} deleted; its audio path {} is outside the recordings folder and was kept", id,
              *meeting->audio_path);
    return {};
  }
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) {
    return fail(
        AppError::io("The meeting was deleted, but its recording file could not be removed: " + os_error_text(error)));
  }
  return {};
}

RecordingsUsage recordings_usage(const std::filesystem::path& recordings_dir) {
  RecordingsUsage usage;
  std::error_code error;
  // An unreadable or missing folder ends the loop at once and reports zero.
  for (std::filesystem::directory_iterator it(recordings_dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    auto size = it->file_size(entry_error);
    if (entry_error) continue;
    usage.bytes += size;
    usage.files += 1;
  }
  return usage;
}

}  // namespace corvane::audio
