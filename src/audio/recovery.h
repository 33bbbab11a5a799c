// Start-up recovery of work that a previous process left half done when it
// died: recordings whose WAV header still has zero sizes, and meetings left
// in a status that only a running process could move on.
//
// Threads: runs once during set-up, before anything else uses the meetings.
// A WAV file that another live process is still writing (its advisory lock
// is held) is left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/connection.h"

namespace corvane::audio {

struct RecoveredWav {
  std::uint32_t data_bytes = 0;
  std::int64_t duration_seconds = 0;
  bool patched = false;  // the header's sizes were written now
};

enum class WavRecovery { Recovered, Missing, InUse, Unreadable };

// Makes the WAV file at `path` whole: when both header sizes are still zero
// they are set from the file's length (whole frames only, a trailing partial
// frame is cut off). A finalised file is only read.
WavRecovery recover_wav_file(const std::filesystem::path& path, RecoveredWav& result, std::string& problem);

// Brings meetings and recording files left by a dead process to a state the
// interface can work with; logs each repair.
void recover_interrupted_work(db::Database& db, const std::filesystem::path& recordings_dir);

}  // namespace corvane::audio
