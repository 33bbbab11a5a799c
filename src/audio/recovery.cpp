#include "audio/recovery.h"

#include <chrono>
#include <cstring>
#include <regex>

#include "audio/encoder.h"
#include "audio/session.h"
#include "platform/files.h"
#include "util/log.h"

namespace corvane::audio {

namespace {

constexpr const char* kTarget = "corvane::audio::recovery";

std::uint32_t read_u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t read_u16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

std::expected<void, std::error_code> write_u32_at(platform::File& file, std::uint64_t offset, std::uint32_t value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
  return file.write_at(bytes, offset);
}

// Whether some process holds the file's lock, i.e. is still writing it.
bool in_use(const std::filesystem::path& path) { return platform::is_locked_elsewhere(path); }

void recover_meeting_recording(db::Database& db, const db::Meeting& meeting,
                               const std::filesystem::path& recordings_dir) {
  auto path = recordings_dir / (std::to_string(meeting.id) + ".wav");
  RecoveredWav wav;
  std::string problem;
  switch (recover_wav_file(path, wav, problem)) {
    case WavRecovery::Recovered: break;
    case WavRecovery::InUse:
      log::info(kTarget, "meeting {} is still being recorded by another process", meeting.id);
      return;
    case WavRecovery::Missing:
      log::warn(kTarget, "meeting {} was left recording without a file at {}; left as it is", meeting.id,
                path.string());
      return;
    case WavRecovery::Unreadable:
      log::warn(kTarget, "meeting {} was left recording; its file {} cannot be recovered: {}", meeting.id,
                path.string(), problem);
      return;
  }
  if (auto stored = db.update_meeting_on_stop(meeting.id, path_text(path), wav.duration_seconds); !stored) {
    log::error(kTarget, "could not complete interrupted meeting {}: {}", meeting.id, stored.error().display());
    return;
  }
  // Its audio is whole again: it joins the transcription queue, as a stop
  // would have put it there.
  if (auto queued = db.update_meeting_status(meeting.id, "queued"); !queued) {
    log::error(kTarget, "could not queue recovered meeting {}: {}", meeting.id, queued.error().display());
  }
  log::warn(kTarget, "recovered meeting {} interrupted while recording: {} ({} bytes of audio, {} s{})", meeting.id,
            path.string(), wav.data_bytes, wav.duration_seconds, wav.patched ? ", header repaired" : "");
}

void set_status(db::Database& db, const db::Meeting& meeting, const char* status, const char* why) {
  if (auto stored = db.update_meeting_status(meeting.id, status); !stored) {
    log::error(kTarget, "could not reset meeting {}: {}", meeting.id, stored.error().display());
    return;
  }
  log::warn(kTarget, "meeting {} was left {}; now {} ({})", meeting.id, meeting.status, status, why);
}

// Temporary recording files ("_recording_<pid>.wav") of dead processes get
// their header repaired and a name no later recording will reuse; trial
// files of interrupted permission checks are deleted.
void recover_stray_files(const std::filesystem::path& recordings_dir) {
  static const std::regex temporary(R"(_recording_(\d+)\.wav)");
  static const std::regex trial(R"(_permission_check_\d+\.wav)");
  std::error_code error;
  std::vector<std::filesystem::path> temporaries;
  for (const auto& entry : std::filesystem::directory_iterator(recordings_dir, error)) {
    auto name = entry.path().filename().string();
    if (std::regex_match(name, trial)) {
      if (in_use(entry.path())) continue;
      std::filesystem::remove(entry.path(), error);
      log::warn(kTarget, "removed the trial file of an interrupted permission check: {}", entry.path().string());
    } else if (std::regex_match(name, temporary)) {
      temporaries.push_back(entry.path());
    }
  }
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  for (const auto& path : temporaries) {
    RecoveredWav wav;
    std::string problem;
    auto outcome = recover_wav_file(path, wav, problem);
    if (outcome == WavRecovery::InUse || outcome == WavRecovery::Missing) continue;
    // A process with the same id would otherwise overwrite it with its own recording.
    auto kept = path;
    kept.replace_filename("_recovered" + path.stem().string().substr(std::string("_recording").size()) + "_" +
                          std::to_string(stamp.count()) + ".wav");
    std::filesystem::rename(path, kept, error);
    if (error) kept = path;
    if (outcome == WavRecovery::Unreadable) {
      log::warn(kTarget, "kept an interrupted recording that is not a readable WAV file: {} ({})", kept.string(),
                problem);
    } else {
      log::warn(kTarget, "kept an interrupted recording that has no meeting: {} ({} s{})", kept.string(),
                wav.duration_seconds, wav.patched ? ", header repaired" : "");
    }
  }
}

}  // namespace

WavRecovery recover_wav_file(const std::filesystem::path& path, RecoveredWav& result, std::string& problem) {
  auto file = platform::File::open(path, platform::File::Access::ReadWrite);
  if (!file) {
    if (file.error() == std::errc::no_such_file_or_directory) return WavRecovery::Missing;
    problem = os_error_text(file.error());
    return WavRecovery::Unreadable;
  }
  if (file->try_lock() == platform::File::Lock::HeldElsewhere) return WavRecovery::InUse;

  unsigned char header[kWavHeaderBytes];
  auto got = file->read_at(header, 0);
  auto size = file->size();
  if (!got || *got != sizeof header || !size || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0 || std::memcmp(header + 12, "fmt ", 4) != 0 ||
      std::memcmp(header + 36, "data", 4) != 0 || read_u16(header + 20) != 1 || read_u16(header + 34) != 16 ||
      read_u16(header + 22) == 0 || read_u32(header + 24) == 0) {
    problem = "no 16-bit PCM WAV header";
    return WavRecovery::Unreadable;
  }
  std::uint64_t frame_bytes = std::uint64_t{read_u16(header + 22)} * 2;
  std::uint64_t byte_rate = read_u32(header + 24) * frame_bytes;
  std::uint64_t on_disk = *size - kWavHeaderBytes;
  std::uint64_t riff_size = read_u32(header + 4);
  std::uint64_t data_size = read_u32(header + 40);

  if (riff_size == 0 && data_size == 0) {
    std::uint64_t whole_frames = on_disk / frame_bytes * frame_bytes;
    data_size = declared_data_size(whole_frames, read_u16(header + 22));
    auto patched = write_u32_at(*file, 4, static_cast<std::uint32_t>(data_size + 36));
    if (patched) patched = write_u32_at(*file, 40, static_cast<std::uint32_t>(data_size));
    if (!patched) {
      problem = os_error_text(patched.error());
      return WavRecovery::Unreadable;
    }
    // Only a trailing partial frame is cut; audio past what the 32-bit sizes
    // can describe stays in the file.
    if (whole_frames == data_size && on_disk > data_size) (void)file->truncate(kWavHeaderBytes + data_size);
    (void)file->sync();
    result.patched = true;
  } else {
    data_size = std::min(data_size, on_disk);
  }
  result.data_bytes = static_cast<std::uint32_t>(data_size);
  result.duration_seconds = static_cast<std::int64_t>(data_size / byte_rate);
  return WavRecovery::Recovered;
}

void recover_interrupted_work(db::Database& db, const std::filesystem::path& recordings_dir) {
  auto meetings = db.list_meetings();
  if (!meetings) {
    log::error(kTarget, "could not read the meetings to recover: {}", meetings.error().display());
    return;
  }
  for (const auto& meeting : *meetings) {
    if (meeting.status == "recording") {
      recover_meeting_recording(db, meeting, recordings_dir);
    } else if (meeting.status == "transcribing") {
      // No other live process can be transcribing it: start-up holds the
      // data folder's lock before it recovers anything. A quit puts the
      // meeting back in the queue first, so the run died with its process;
      // running it again on its own could die the same way, so it waits
      // for the user's retry. Its earlier transcript, if any, still stands.
      auto kept = db.has_transcript(meeting.id);
      set_status(db, meeting, kept && *kept ? "complete" : "failed", "its transcription ended with the process");
    }
    // `queued` and `summarizing` meetings are resumed by the meeting queue.
  }
  recover_stray_files(recordings_dir);
}

}  // namespace corvane::audio
