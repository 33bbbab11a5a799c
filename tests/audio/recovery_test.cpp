/*
 * Checks crash recovery of recordings. write_interrupted fakes what a killed writer leaves, and
 * recover_wav_file repairs such a header and reports the file as recovered, missing, unreadable or
 * still in use. recover_interrupted_work goes through the meetings in the database and the
 * recordings folder, fixing the statuses and files left mid-way. Each test builds its files in a
 * temporary folder and reads the results back.
 */
#include "audio/recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "audio/encoder.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane::audio {
namespace {

using corvane::testing::read_wav;
using corvane::testing::TempDir;

// What a writer killed mid-recording leaves: the header with both sizes 0
// and the samples that reached the disk, the last frame possibly cut.
void write_interrupted(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                       std::size_t data_bytes) {
  {
    // Creating and dropping an encoder leaves a valid 44-byte header, and the scope closes the
    // file before it is edited.
    auto encoder = WavEncoder::create(path, rate, channels);
    ASSERT_TRUE(encoder);
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const char zeros[4] = {};
  // Offsets 4 and 40 hold the RIFF and data sizes; zeroing them gives the state a file has while
  // still recording.
  file.seekp(4);
  file.write(zeros, 4);
  file.seekp(40);
  file.write(zeros, 4);
  file.seekp(44);
  std::string data(data_bytes, '\x01');
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::shared_ptr<db::Database> open_db(const TempDir& dir) {
  auto db = db::Database::open(dir / "corvane.db");
  if (!db) throw std::runtime_error(db.error().display());
  return *db;
}

db::Meeting meeting_with_status(db::Database& db, const char* status) {
  auto meeting = db.create_meeting();
  EXPECT_TRUE(db.update_meeting_status(meeting->id, status));
  return *meeting;
}

// At 16 kHz stereo a second is 64000 bytes and a frame 4; 192006 bytes leave 2 bytes of a cut
// frame, so the size becomes 192004 and the duration 3 seconds.
TEST(Recovery, InterruptedWavGetsWholeFrameSizesAndLosesThePartialFrame) {
  TempDir dir;
  write_interrupted(dir / "a.wav", 16000, 2, 64000 * 3 + 6);
  RecoveredWav result;
  std::string problem;
  ASSERT_EQ(recover_wav_file(dir / "a.wav", result, problem), WavRecovery::Recovered) << problem;
  EXPECT_TRUE(result.patched);
  EXPECT_EQ(result.data_bytes, 64000u * 3 + 4);
  EXPECT_EQ(result.duration_seconds, 3);
  auto wav = read_wav(dir / "a.wav");
  EXPECT_EQ(wav->data_size, 64000u * 3 + 4);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
  EXPECT_EQ(wav->file_size, wav->data_size + 44);
}

// The data grows to 5 GiB; the declared size is capped at the largest whole-frame stereo size
// whose RIFF size fits 32 bits, and the file keeps its full length.
TEST(Recovery, AudioBeyondWhatTheHeaderCanDescribeIsKeptOnDisk) {
  TempDir dir;
  write_interrupted(dir / "long.wav", 48000, 2, 64000);
  // Over 6 hours of 48 kHz stereo; sparse, so it costs no disk space.
  const std::uintmax_t length = 44 + (std::uintmax_t{5} << 30);
  std::filesystem::resize_file(dir / "long.wav", length);
  RecoveredWav result;
  std::string problem;
  ASSERT_EQ(recover_wav_file(dir / "long.wav", result, problem), WavRecovery::Recovered) << problem;
  EXPECT_EQ(result.data_bytes, 0xffffffffu - 36 - 3);
  EXPECT_EQ(std::filesystem::file_size(dir / "long.wav"), length);
}

// done.wav holds 20000 mono samples at 8000 Hz, 2.5 seconds, reported as 2 and left unpatched
// because its sizes are already right; open.wav's encoder is still alive during recovery.
TEST(Recovery, FinalisedMissingForeignAndOpenFiles) {
  TempDir dir;
  {
    auto encoder = WavEncoder::create(dir / "done.wav", 8000, 1);
    ASSERT_TRUE(encoder->write_f32_samples(std::vector<float>(20000, 0.1f)));
    ASSERT_TRUE(encoder->finalize());
  }
  std::ofstream(dir / "text.wav") << "not a wav file at all, but long enough for a header....";
  auto open = WavEncoder::create(dir / "open.wav", 8000, 1);

  RecoveredWav result;
  std::string problem;
  EXPECT_EQ(recover_wav_file(dir / "done.wav", result, problem), WavRecovery::Recovered);
  EXPECT_FALSE(result.patched);
  EXPECT_EQ(result.duration_seconds, 2);
  EXPECT_EQ(recover_wav_file(dir / "missing.wav", result, problem), WavRecovery::Missing);
  EXPECT_EQ(recover_wav_file(dir / "text.wav", result, problem), WavRecovery::Unreadable);
  EXPECT_EQ(recover_wav_file(dir / "open.wav", result, problem), WavRecovery::InUse);
}

// One recovery pass over meetings in each status: only the interrupted recording is queued with
// its duration and path, the open one and the one without a file stay recording, and
// transcriptions end failed or complete depending on whether segments exist.
TEST(Recovery, MeetingsLeftMidWayAreBroughtToAStateThePageCanWorkWith) {
  TempDir dir;
  auto recordings = dir / "recordings";
  std::filesystem::create_directories(recordings);
  auto db = open_db(dir);
  auto interrupted = meeting_with_status(*db, "recording");
  // 64000 × 2 + 100 bytes hold 2 whole seconds, the duration expected below.
  write_interrupted(recordings / (std::to_string(interrupted.id) + ".wav"), 16000, 2, 64000 * 2 + 100);
  auto still_recording = meeting_with_status(*db, "recording");
  auto open = WavEncoder::create(recordings / (std::to_string(still_recording.id) + ".wav"), 16000, 2);
  auto without_file = meeting_with_status(*db, "recording");
  auto transcribing = meeting_with_status(*db, "transcribing");
  auto retranscribing = meeting_with_status(*db, "transcribing");
  ASSERT_TRUE(db->insert_transcript_segments(retranscribing.id, {{"You", 0, 10, "kept"}}));
  auto summarizing = meeting_with_status(*db, "summarizing");
  auto queued = meeting_with_status(*db, "queued");
  auto complete = meeting_with_status(*db, "complete");
  auto failed = meeting_with_status(*db, "failed");
  // The stray recording must be kept under a _recovered_ name with proper sizes, while the
  // permission-check leftover is removed.
  write_interrupted(recordings / "_recording_4242424.wav", 16000, 2, 6400);
  std::ofstream(recordings / "_permission_check_4242424.wav") << "trial";

  recover_interrupted_work(*db, recordings);

  auto status = [&](const db::Meeting& m) { return (*db->get_meeting(m.id))->status; };
  auto recovered = **db->get_meeting(interrupted.id);
  EXPECT_EQ(recovered.status, "queued");
  EXPECT_EQ(recovered.duration_seconds, 2);
  EXPECT_EQ(recovered.audio_path, (recordings / (std::to_string(interrupted.id) + ".wav")).string());
  EXPECT_EQ(status(still_recording), "recording");
  EXPECT_EQ(status(without_file), "recording");
  EXPECT_EQ(status(transcribing), "failed");
  EXPECT_EQ(status(retranscribing), "complete");
  // The meeting queue resumes these.
  EXPECT_EQ(status(summarizing), "summarizing");
  EXPECT_EQ(status(queued), "queued");
  EXPECT_EQ(status(complete), "complete");
  EXPECT_EQ(status(failed), "failed");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(recordings)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(std::to_string(interrupted.id) + ".wav",
                                                     std::to_string(still_recording.id) + ".wav",
                                                     ::testing::StartsWith("_recovered_4242424_")));
  // 6400 bytes are whole stereo frames, so the recovered copy keeps them all: data size 6400, RIFF
  // size 6436.
  for (const auto& name : names) {
    if (!name.starts_with("_recovered_")) continue;
    auto wav = read_wav(recordings / name);
    EXPECT_EQ(wav->data_size, 6400u);
    EXPECT_EQ(wav->riff_size, 6436u);
  }
}

}  // namespace
}  // namespace corvane::audio
