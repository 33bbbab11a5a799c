// transcribe_meeting with a real database, real WAV files, a generated tiny
// Whisper model, and loopback servers for the model host and Ollama.
#include "transcribe/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>

#include "app/app.h"
#include "app/contexts.h"
#include "util/json.h"
#include "support/database_fixture.h"
#include "support/loopback_http_server.h"
#include "support/recorded_events.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"

namespace corvane::transcribe {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ScopedEnv;

// Two seconds of stereo at 16 kHz: a tone on the left (microphone), silence
// on the right.
std::vector<std::int16_t> stereo_tone() {
  // Interleaves left then right for each of 32000 frames, so the vector holds 64000 values. The
  // left tone peaks at 8000, about a quarter of the 16-bit full scale.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 32000; ++i) {
    samples.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 16000)));
    samples.push_back(0);
  }
  return samples;
}

// Each test starts from one meeting whose stereo WAV is on disk, with summaries switched off. A
// status_log table gets one row per status change, so a test can read the whole sequence of
// statuses a run went through.
class TranscriptionPipeline : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The sink is registered before any run, so every event a run emits is recorded.
    app_.events().add_sink(events_);
    std::filesystem::create_directories(app_.recordings_dir());
    id_ = new_meeting();
    // The recording is named after the meeting id inside the app's recordings directory, which is
    // created just above so the WAV can be written.
    audio_ = (app_.recordings_dir() / (std::to_string(id_) + ".wav")).string();
    auto samples = stereo_tone();
    testing::write_wav16(audio_, 16000, 2, samples);
    ASSERT_TRUE(db_->update_meeting_on_stop(id_, audio_, 2));
    // Summaries are off unless a test turns them on. This keeps most runs from reaching the
    // summarizing step.
    ASSERT_TRUE(db_->set_setting("ai_enabled", "0"));
    // The trigger fires only on UPDATE OF status, so the status the meeting was inserted with is
    // never logged. statuses() therefore shows only what transcribe_meeting and the tests' own
    // updates wrote.
    exec("CREATE TABLE status_log (status TEXT);"
         "CREATE TRIGGER log_status AFTER UPDATE OF status ON meetings "
         "BEGIN INSERT INTO status_log VALUES (NEW.status); END");
  }

  // With the default name, this is the same file the download test fetches for the "base" model.
  // Installing it lets a run with that key skip the download.
  void install_model(const std::string& file = "ggml-base.bin") {
    std::filesystem::create_directories(app_.models_dir());
    testing::write_tiny_whisper_model(app_.models_dir() / file);
  }
  // Earlier derived data, which every run clears first.
  void add_old_results() {
    // Puts exactly one row in each derived table, so old_rows() reads "111" while they survive and
    // "000" once a run has cleared them.
    ASSERT_TRUE(db_->insert_transcript_segments(id_, {{"You", 0, 10, "old"}}));
    ASSERT_TRUE(db_->insert_summary(id_, "old", "[]", "[]", "ollama", "m"));
    ASSERT_TRUE(db_->insert_action_items(id_, {{"old item", std::nullopt}}));
  }
  std::string status() { return scalar("SELECT status FROM meetings WHERE id = " + std::to_string(id_)); }
  std::string statuses() { return scalar("SELECT group_concat(status, ' ') FROM status_log"); }
  std::string old_rows() {
    // The three counts are joined as text: one row in each table gives "111". This only tells
    // counts apart while each stays below 10.
    return scalar("SELECT (SELECT count(*) FROM transcript_segments) || (SELECT count(*) FROM summaries) || "
                  "(SELECT count(*) FROM action_items)");
  }

  // Built from the base fixture's directory and database. Base-class members are constructed
  // before this initializer runs, so they are ready to use.
  app::App app_{dir_.path(), db_};
  // Shared between the app's event bus and the test, so both see the same recorded events.
  std::shared_ptr<testing::RecordedEvents> events_ = std::make_shared<testing::RecordedEvents>();
  std::int64_t id_ = 0;
  std::string audio_;
};

TEST_F(TranscriptionPipeline, RefusalsBeforeAnythingChanges) {
  add_old_results();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int64_t meeting_id;
    std::string error;
  };
  // The cases run in order against one meeting, and their arrangements build on each other. The
  // second case empties audio_path and sets status 'recording'. The third points audio_path at a
  // path that does not exist, and the expected error quotes that path.
  const Case cases[] = {
      {"no such meeting", [] {}, 999, "Meeting not found"},
      {"still recording", [this] { exec("UPDATE meetings SET audio_path = NULL, status = 'recording'"); }, id_,
       "Meeting has no audio file"},
      {"file gone", [this] { exec("UPDATE meetings SET audio_path = '" + audio_ + ".gone', status = 'recording'"); },
       id_, "Audio file not found: " + audio_ + ".gone"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto result = transcribe_meeting(app::pipeline_context(app_), c.meeting_id);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.error) << c.name;
  }
  // 'recording' is the status the arrangements wrote. No refusal changed it.
  EXPECT_EQ(status(), "recording");
  // The old rows are still there, so every refusal happens before derived data is cleared.
  EXPECT_EQ(old_rows(), "111");
  EXPECT_TRUE(events_->names().empty());
}

TEST_F(TranscriptionPipeline, FailuresAfterTheStartMarkTheMeetingFailed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error_start;
  };
  // Each case fails at a different step after the run has begun. The key check is case-sensitive,
  // so "Base" is refused even though "base" is accepted. "not a WAV" comes last because it
  // overwrites the shared recording for the rest of the loop.
  const Case cases[] = {
      {"unknown model key", [this] { ASSERT_TRUE(db_->set_setting("whisper_model", "large")); },
       "Unknown model key: large"},
      {"capitalised key", [this] { ASSERT_TRUE(db_->set_setting("whisper_model", "Base")); },
       "Unknown model key: Base"},
      {"not a model",
       [this] {
         std::filesystem::create_directories(app_.models_dir());
         std::ofstream(app_.models_dir() / "ggml-tiny.bin") << "not a model";
         ASSERT_TRUE(db_->set_setting("whisper_model", "tiny"));
       },
       "Failed to load Whisper model: "},
      {"segments cannot be stored",
       [this] {
         install_model();
         ASSERT_TRUE(db_->set_setting("whisper_model", "base"));
         // The WHEN clause exempts content 'old', so add_old_results() still works on later
         // iterations while the run's own segments are refused.
         exec("CREATE TRIGGER refuse_segments BEFORE INSERT ON transcript_segments WHEN NEW.content <> 'old' "
              "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
       },
       "Database error: disk full"},
      {"not a WAV",
       [this] {
         install_model();
         ASSERT_TRUE(db_->set_setting("whisper_model", "base"));
         std::ofstream(audio_, std::ios::trunc) << "RIFX nonsense";
       },
       "Failed to open WAV: "},
  };
  for (const auto& c : cases) {
    // Old results and the status log are reset each iteration. That way every case proves on its
    // own that clearing happened and that the run went from transcribing to failed.
    add_old_results();
    exec("DELETE FROM status_log");
    c.arrange();
    auto result = transcribe_meeting(app::pipeline_context(app_), id_);
    ASSERT_FALSE(result) << c.name;
    // Only the prefix is fixed; the reason after it comes from the model loader or WAV reader.
    EXPECT_TRUE(result.error().display().starts_with(c.error_start)) << c.name << ": " << result.error().display();
    EXPECT_EQ(statuses(), "transcribing failed") << c.name;
    EXPECT_EQ(old_rows(), "000") << c.name;
  }
  EXPECT_TRUE(events_->names().empty());
}

TEST_F(TranscriptionPipeline, WithSummariesOffTheMeetingCompletesAfterItsTranscript) {
  install_model();
  add_old_results();
  auto result = transcribe_meeting(app::pipeline_context(app_), id_);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(statuses(), "transcribing complete");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE content = 'old'"), "0");
  // Every stored segment is attributed to one of the two speakers 'You' or 'Other'. No 'old'
  // segment survives the run.
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE speaker NOT IN ('You', 'Other')"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM summaries") + scalar("SELECT count(*) FROM action_items"), "00");
  auto all = events_->all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "transcription-complete");
  // The one event carries only the meeting id, e.g. {"meeting_id":1} for meeting 1.
  EXPECT_EQ(all[0].second.dump(), R"({"meeting_id":)" + std::to_string(id_) + "}");
}

TEST_F(TranscriptionPipeline, ASummarizationErrorIsLoggedAndTheRunStillSucceeds) {
  install_model();
  ASSERT_TRUE(db_->set_setting("ai_enabled", "1"));
  // The trigger aborts only the change to 'summarizing'. Summarization therefore fails with
  // "Database error: busy", while the statuses around it are unaffected.
  exec("CREATE TRIGGER refuse_summarizing BEFORE UPDATE OF status ON meetings WHEN NEW.status = 'summarizing' "
       "BEGIN SELECT RAISE(ABORT, 'busy'); END");
  ::testing::internal::CaptureStderr();
  auto result = transcribe_meeting(app::pipeline_context(app_), id_);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_NE(log.find("WARN corvane::transcribe::pipeline] Summarization failed for meeting " + std::to_string(id_) +
                     ": Database error: busy"),
            std::string::npos)
      << log;
  // The aborted update never reached status_log, so only the transcription statuses appear.
  EXPECT_EQ(statuses(), "transcribing complete");
  EXPECT_EQ(events_->names(), std::vector<std::string>{"transcription-complete"});
}

TEST_F(TranscriptionPipeline, AMissingModelIsDownloadedFirstAndASecondRunIsRefusedMeanwhile) {
  // The model host holds the download until the test lets it go on.
  std::string model_bytes;
  {
    // The model bytes are generated in a scratch directory and read whole. The directory goes away
    // when this block ends.
    testing::TempDir scratch;
    testing::write_tiny_whisper_model(scratch / "model.bin");
    std::ifstream in(scratch / "model.bin", std::ios::binary);
    model_bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, released = false;
  LoopbackHttpServer host;
  // The body is sent in chunks of size / 4 + 1 bytes, so at most four chunks. For a 1000-byte
  // model that is 251, 251, 251 and 247.
  auto model = CannedResponse::streamed(model_bytes, model_bytes.size() / 4 + 1, CannedResponse::Framing::ContentLength);
  // Runs on the server's thread after each chunk. After the first chunk it signals started and
  // blocks until released is set. Later chunks then pass straight through because released stays
  // true.
  model.after_chunk = [&](std::size_t) {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  host.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", model);
  // Pointing HF_ENDPOINT at the loopback host sends the model request to the route registered just
  // above.
  ScopedEnv endpoint("HF_ENDPOINT", host.base_url().c_str());

  // The first run gets its own thread, because it blocks inside the download until the test
  // releases it.
  auto first = std::async(std::launch::async, [&] { return transcribe_meeting(app::pipeline_context(app_), id_); });
  {
    std::unique_lock lock(mutex);
    // Waiting here guarantees the first run is mid-download when the second one starts.
    changed.wait(lock, [&] { return started; });
  }
  // The second run is refused because the first still holds the meeting.
  auto second = transcribe_meeting(app::pipeline_context(app_), id_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "This meeting is already being transcribed");
  {
    // The flag is set under the mutex before notifying. This way the server thread's predicate
    // cannot miss it.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  auto result = first.get();
  ASSERT_TRUE(result) << result.error().display();

  auto names = events_->names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), "transcription-complete");
  auto all = events_->all();
  EXPECT_EQ(all.front().first, "model-download-progress");
  EXPECT_EQ(all.front().second["model"], "base");
  // The event just before transcription-complete is the last progress event, and it reports 100
  // percent.
  EXPECT_EQ(all[names.size() - 2].second["percent"], 100);
  EXPECT_TRUE(std::filesystem::exists(app_.models_dir() / "ggml-base.bin"));
  EXPECT_EQ(statuses(), "transcribing complete");
  // The run is over, so the meeting can be transcribed again.
  EXPECT_TRUE(transcribe_meeting(app::pipeline_context(app_), id_));
}

TEST_F(TranscriptionPipeline, AiEnabledSpellings) {
  // The Ollama server has no routes. Each run must still end with status 'complete' whether
  // summarization starts or not.
  install_model();
  LoopbackHttpServer ollama;
  ScopedEnv host("OLLAMA_HOST", ollama.base_url().c_str());
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"true", true}, {"TRUE", true}, {"tRuE", true}, {"0", false}, {"yes", false}, {"", false},
  };
  for (auto [value, enabled] : cases) {
    ASSERT_TRUE(db_->set_setting("ai_enabled", value));
    // Events are cleared per case, so the count covers only this run.
    events_->clear();
    ASSERT_TRUE(transcribe_meeting(app::pipeline_context(app_), id_));
    auto names = events_->names();
    EXPECT_EQ(std::ranges::count(names, "summarization-started"), enabled ? 1 : 0) << value;
    EXPECT_EQ(status(), "complete") << value;
  }
  // The row is removed rather than set to "". A missing setting counts as enabled, while the empty
  // string counts as disabled.
  exec("DELETE FROM settings WHERE key = 'ai_enabled'");
  events_->clear();
  ASSERT_TRUE(transcribe_meeting(app::pipeline_context(app_), id_));
  EXPECT_EQ(std::ranges::count(events_->names(), "summarization-started"), 1);
}

}  // namespace
}  // namespace corvane::transcribe
