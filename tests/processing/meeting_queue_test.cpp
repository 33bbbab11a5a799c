// A meeting's road through the queue, with a real database, real WAV files,
// a generated tiny Whisper model, and loopback servers for the model host
// and Ollama.
#include "processing/meeting_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/commands.h"
#include "platform/digest.h"
#include "protocol/dispatcher.h"
#include "support/database_fixture.h"
#include "support/loopback_http_server.h"
#include "support/recorded_events.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"
#include "util/json.h"

namespace corvane::processing {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ScopedEnv;

// Two seconds of stereo at 16 kHz: a tone on the left (microphone), silence
// on the right. The tone sounds for 0.6 s of each second, coming and going as
// a voice does (a steady tone is noise to the voice detection).
std::vector<std::int16_t> stereo_tone() {
  // 32000 stereo frames, left sample then right, make two seconds at 16 kHz. The gate is on while
  // i % 16000 < 9600, which is 0.6 s of each second. The tone peaks at 8000 and advances i * 2π *
  // 440 / 16000 radians, which is 440 cycles a second.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 32000; ++i) {
    const double gate = i % 16000 < 9600 ? 1.0 : 0.0;
    samples.push_back(static_cast<std::int16_t>(gate * 8000 * std::sin(i * 2 * M_PI * 440 / 16000)));
    samples.push_back(0);
  }
  return samples;
}

// The model is written into a scratch folder and read back as bytes before that folder goes away
// with scratch at the end of the function.
std::string tiny_model_bytes() {
  testing::TempDir scratch;
  testing::write_tiny_whisper_model(scratch / "model.bin");
  std::ifstream in(scratch / "model.bin", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The model host (HF_ENDPOINT) serving the base model, which holds the
// download after its first chunk until the test lets it go on.
class HeldModelHost {
 public:
  // Members are built in declaration order, so the pin is set before the server starts, and
  // endpoint_ is built after host_, whose base_url it needs. The pin is the SHA-1 of the served
  // bytes under the key base.
  explicit HeldModelHost(std::string model_bytes) : pinned_("CORVANE_MODEL_SHA1", pin_for(model_bytes).c_str()) {
    // Served in chunks of size / 4 + 1 bytes, so at most four: 1000 bytes go out as 251, 251, 251
    // and 247.
    auto model =
        CannedResponse::streamed(model_bytes, model_bytes.size() / 4 + 1, CannedResponse::Framing::ContentLength);
    // Runs after every chunk. It marks the download as started, then blocks the server until
    // release; once released, later chunks pass straight through.
    model.after_chunk = [this](std::size_t) {
      std::unique_lock lock(mutex_);
      started_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
    host_.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", model);
  }
  // Releasing on destruction keeps a failed test from leaving the server blocked in after_chunk.
  ~HeldModelHost() { release(); }
  void wait_until_started() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, released_ = false;
  // The bytes served are a tiny model of the test's own, not the published one.
  static std::string pin_for(std::string_view model_bytes) {
    platform::Sha1 hash;
    hash.update(model_bytes);
    return "base=" + hash.hex();
  }

  ScopedEnv pinned_;
  LoopbackHttpServer host_;
  ScopedEnv endpoint_{"HF_ENDPOINT", host_.base_url().c_str()};
};

class MeetingQueueTest : public testing::DatabaseTest {
 protected:
  // Each test starts with one meeting whose stopped recording is the two-second stereo tone, with
  // AI summaries off. The trigger logs every status a meeting is given, so tests can check the
  // whole sequence, not only the last status.
  void SetUp() override {
    DatabaseTest::SetUp();
    app_.events().add_sink(events_);
    std::filesystem::create_directories(app_.recordings_dir());
    id_ = new_meeting();
    audio_ = (app_.recordings_dir() / (std::to_string(id_) + ".wav")).string();
    auto samples = stereo_tone();
    testing::write_wav16(audio_, 16000, 2, samples);
    ASSERT_TRUE(db_->update_meeting_on_stop(id_, audio_, 2));
    ASSERT_TRUE(db_->set_setting("ai_enabled", "0"));
    exec(
        "CREATE TABLE status_log (status TEXT);"
        "CREATE TRIGGER log_status AFTER UPDATE OF status ON meetings "
        "BEGIN INSERT INTO status_log VALUES (NEW.status); END");
  }

  // Writes the generated tiny model under a model key's file name (ggml-base.bin for base), so no
  // download is needed.
  void install_model(const std::string& file = "ggml-base.bin") {
    std::filesystem::create_directories(app_.models_dir());
    testing::write_tiny_whisper_model(app_.models_dir() / file);
  }
  // What an earlier run left, which no failure may take away.
  void add_old_results() {
    exec("DELETE FROM transcript_segments; DELETE FROM summaries; DELETE FROM action_items");
    ASSERT_TRUE(db_->insert_transcript_segments(id_, {{"You", 0, 10, "old"}}));
    ASSERT_TRUE(db_->insert_summary(id_, "old summary", "[]", "[]", "ollama", "m"));
    ASSERT_TRUE(db_->insert_action_items(id_, {{"old item", std::nullopt}}));
    ASSERT_TRUE(db_->update_meeting_status(id_, "complete"));
  }
  std::string old_results() {
    return scalar(
        "SELECT (SELECT group_concat(content) FROM transcript_segments) || '/' || "
        "(SELECT group_concat(summary) FROM summaries) || '/' || "
        "(SELECT group_concat(description) FROM action_items)");
  }
  MeetingQueue& queue() { return *app_.meeting_queue(); }
  Status transcribe(std::int64_t meeting_id) { return queue().run(meeting_id, Road::Transcribe); }
  // Returns when every meeting queued before has been through: a summary
  // of a meeting without transcript waits its turn, then only fails.
  void wait_for_queue() { (void)queue().run(new_meeting(), Road::Summarize); }
  std::string status() { return scalar("SELECT status FROM meetings WHERE id = " + std::to_string(id_)); }
  std::string statuses() { return scalar("SELECT group_concat(status, ' ') FROM status_log"); }
  // Row counts of the three tables, joined as digits: "111" is one row each, "000" is none.
  std::string old_rows() {
    return scalar(
        "SELECT (SELECT count(*) FROM transcript_segments) || (SELECT count(*) FROM summaries) || "
        "(SELECT count(*) FROM action_items)");
  }
  // Progress events vary in number, so they are left out when the order of events is compared.
  std::vector<std::string> names_without_progress() {
    auto names = events_->names();
    std::erase_if(names, [](const std::string& name) { return name.ends_with("-progress"); });
    return names;
  }

  app::App app_{dir_.path(), db_};
  std::shared_ptr<testing::RecordedEvents> events_ = std::make_shared<testing::RecordedEvents>();
  std::int64_t id_ = 0;
  std::string audio_;
};

// Cases run in order and keep what each one arranged: the second sets status recording and a NULL
// audio path, the third a path to a missing file. None of them may change the status, the old rows
// or the events.
TEST_F(MeetingQueueTest, RefusalsBeforeAnythingChanges) {
  add_old_results();
  exec("DELETE FROM status_log");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::int64_t meeting_id;
    std::string error;
  };
  const Case cases[] = {
      {"no such meeting", [] {}, 999, "Meeting not found"},
      {"still recording", [this] { exec("UPDATE meetings SET audio_path = NULL, status = 'recording'"); }, id_,
       "Meeting has no audio file"},
      {"file gone", [this] { exec("UPDATE meetings SET audio_path = '" + audio_ + ".gone', status = 'recording'"); },
       id_, "Audio file not found: " + audio_ + ".gone"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto result = transcribe(c.meeting_id);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.error) << c.name;
  }
  EXPECT_EQ(status(), "recording");
  EXPECT_EQ(old_rows(), "111");
  EXPECT_TRUE(events_->names().empty());
}

// Whatever step fails, the transcript, summary and action items of the
// earlier run stay as they were, and the failure is told with its message.
TEST_F(MeetingQueueTest, AFailedReTranscriptionKeepsTheEarlierResults) {
  // No route is set, so every download from this host gets 404 and any model key not installed
  // fails to download.
  LoopbackHttpServer model_host;  // answers 404 to everything
  ScopedEnv endpoint("HF_ENDPOINT", model_host.base_url().c_str());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error_start;
  };
  // Cases share state in order: "not a WAV" installs the base model the later cases use, and the
  // last one restores the real audio. An empty error_start matches any message, since the download
  // error is not fixed here.
  const Case cases[] = {
      {"unknown model key", [this] { ASSERT_TRUE(db_->set_setting("whisper_model", "large")); },
       "Unknown model key: large"},
      {"model download fails", [this] { ASSERT_TRUE(db_->set_setting("whisper_model", "small")); }, ""},
      {"not a model",
       [this] {
         std::filesystem::create_directories(app_.models_dir());
         std::ofstream(app_.models_dir() / "ggml-tiny.bin") << "not a model";
         ASSERT_TRUE(db_->set_setting("whisper_model", "tiny"));
       },
       "Failed to load Whisper model: "},
      {"not a WAV",
       [this] {
         install_model();
         ASSERT_TRUE(db_->set_setting("whisper_model", "base"));
         std::ofstream(audio_ + ".bad", std::ios::trunc) << "RIFX nonsense";
         exec("UPDATE meetings SET audio_path = '" + audio_ + ".bad'");
       },
       "Failed to open WAV: "},
      {"no speech this time",
       [this] {
         testing::write_wav16(audio_ + ".empty", 16000, 2, {});
         exec("UPDATE meetings SET audio_path = '" + audio_ + ".empty'");
       },
       "No speech was found this time; the earlier transcript is kept"},
      {"segments cannot be stored",
       [this] {
         exec("UPDATE meetings SET audio_path = '" + audio_ + "'");
         // The WHEN clause lets rows with content 'old' through, so only the new transcript's
         // segments are refused.
         exec(
             "CREATE TRIGGER refuse_segments BEFORE INSERT ON transcript_segments WHEN NEW.content <> 'old' "
             "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
       },
       "Database error: disk full"},
  };
  for (const auto& c : cases) {
    add_old_results();
    exec("DELETE FROM status_log");
    events_->clear();
    c.arrange();
    auto result = transcribe(id_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().display().starts_with(c.error_start)) << c.name << ": " << result.error().display();
    // Each failure ends with status complete again, because the earlier results are still there.
    EXPECT_EQ(statuses(), "queued transcribing complete") << c.name;
    EXPECT_EQ(old_results(), "old/old summary/old item") << c.name;
    EXPECT_EQ(names_without_progress(), (std::vector<std::string>{"transcription-started", "transcription-failed"}))
        << c.name;
    // The last recorded event is the failure, carrying the meeting id and the same message the
    // caller got.
    auto failed = events_->all().back().second;
    EXPECT_EQ(failed["meeting_id"], id_) << c.name;
    EXPECT_EQ(failed["message"], result.error().display()) << c.name;
  }
}

// Key large is unknown, so the first run fails with no earlier results and leaves the meeting
// failed. With base installed, a retry completes and stores rows.
TEST_F(MeetingQueueTest, AFailedFirstTranscriptionLeavesTheMeetingFailedAndRetryable) {
  ASSERT_TRUE(db_->set_setting("whisper_model", "large"));
  ASSERT_FALSE(transcribe(id_));
  EXPECT_EQ(statuses(), "queued transcribing failed");
  EXPECT_EQ(old_rows(), "000");

  ASSERT_TRUE(db_->set_setting("whisper_model", "base"));
  install_model();
  auto retried = transcribe(id_);
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_EQ(status(), "complete");
  EXPECT_NE(old_rows(), "000");
}

// With AI on, a summariser that fails after a new transcript keeps the
// earlier summary and action items beside the new transcript.
TEST_F(MeetingQueueTest, AFailedSummaryAfterANewTranscriptKeepsTheEarlierSummary) {
  install_model();
  add_old_results();
  ASSERT_TRUE(db_->set_setting("ai_enabled", "1"));
  // Nothing listens on loopback port 1, so the summary request fails, yet the meeting still
  // completes with its new transcript.
  ScopedEnv host("OLLAMA_HOST", "127.0.0.1:1");
  exec("DELETE FROM status_log");
  auto result = transcribe(id_);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(statuses(), "queued transcribing summarizing complete");
  // No segment of the earlier run survives: the new transcript replaced them.
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE content = 'old'"), "0");
  EXPECT_EQ(scalar("SELECT group_concat(summary) FROM summaries"), "old summary");
  EXPECT_EQ(scalar("SELECT group_concat(description) FROM action_items"), "old item");
  EXPECT_EQ(names_without_progress(), (std::vector<std::string>{"transcription-started", "transcription-complete",
                                                                "summarization-started", "summarization-failed"}));
  EXPECT_TRUE(events_->all().back().second["message"].get<std::string>().starts_with("Ollama request failed: "));
}

TEST_F(MeetingQueueTest, WithSummariesOffTheMeetingCompletesAfterItsTranscript) {
  install_model();
  add_old_results();
  exec("DELETE FROM status_log");
  auto result = transcribe(id_);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(statuses(), "queued transcribing complete");
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE content = 'old'"), "0");
  // Every new segment is spoken by You or Other.
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE speaker NOT IN ('You', 'Other')"), "0");
  EXPECT_EQ(names_without_progress(), (std::vector<std::string>{"transcription-started", "transcription-complete"}));
  // The complete event carries only the meeting id.
  EXPECT_EQ(events_->all().back().second.dump(), R"({"meeting_id":)" + std::to_string(id_) + "}");
}

// Progress comes from Whisper, rising, one event per percent at most, and
// ends at 100 before the transcript is announced.
TEST_F(MeetingQueueTest, ProgressRisesOncePerPercentAndEndsAtAHundred) {
  install_model();
  ASSERT_TRUE(transcribe(id_));
  std::vector<int> percents;
  for (const auto& [name, payload] : events_->all()) {
    if (name != "transcription-progress") continue;
    EXPECT_EQ(payload["meeting_id"], id_);
    percents.push_back(payload["percent"].get<int>());
  }
  ASSERT_GE(percents.size(), 2u);
  // adjacent_find with >= returns the first pair where a percent does not rise. End means each
  // value is above the one before, so 10, 20, 20 would fail.
  EXPECT_EQ(std::ranges::adjacent_find(percents, std::greater_equal<>{}), percents.end());
  EXPECT_EQ(percents.back(), 100);
  auto names = events_->names();
  EXPECT_EQ(names.front(), "transcription-started");
  EXPECT_EQ(names.back(), "transcription-complete");
}

TEST_F(MeetingQueueTest, AMissingModelIsDownloadedFirstAndASecondRunIsRefusedMeanwhile) {
  // The model host holds the download until the test lets it go on.
  HeldModelHost host(tiny_model_bytes());
  // The first run blocks on its own thread in the held download.
  auto first = std::async(std::launch::async, [&] { return transcribe(id_); });
  host.wait_until_started();
  auto second = transcribe(id_);
  ASSERT_FALSE(second);
  // While the first run holds this meeting, a second run of it is refused at once rather than
  // queued.
  EXPECT_EQ(second.error().display(), "This meeting is already being transcribed");
  host.release();
  auto result = first.get();
  ASSERT_TRUE(result) << result.error().display();

  auto all = events_->all();
  EXPECT_EQ(all.at(0).first, "transcription-started");
  // The download's progress comes right after the start and names the model key.
  EXPECT_EQ(all.at(1).first, "model-download-progress");
  EXPECT_EQ(all.at(1).second["model"], "base");
  EXPECT_EQ(all.back().first, "transcription-complete");
  EXPECT_TRUE(std::filesystem::exists(app_.models_dir() / "ggml-base.bin"));
  EXPECT_EQ(statuses(), "queued transcribing complete");
  // The run is over, so the meeting can be transcribed again.
  EXPECT_TRUE(transcribe(id_));
}

// Meetings go one at a time, in the order they were queued.
TEST_F(MeetingQueueTest, QueuedMeetingsRunOneAtATimeInOrder) {
  install_model();
  std::vector<std::int64_t> ids{id_};
  for (int i = 0; i < 2; ++i) {
    auto id = new_meeting();
    auto path = (app_.recordings_dir() / (std::to_string(id) + ".wav")).string();
    testing::write_wav16(path, 16000, 2, stereo_tone());
    ASSERT_TRUE(db_->update_meeting_on_stop(id, path, 2));
    ids.push_back(id);
  }
  for (auto id : ids) ASSERT_TRUE(queue().enqueue(id));
  wait_for_queue();

  std::vector<std::pair<std::string, std::int64_t>> steps;
  for (const auto& [name, payload] : events_->all()) {
    if (name == "transcription-started" || name == "transcription-complete")
      steps.emplace_back(name, payload["meeting_id"]);
  }
  std::vector<std::pair<std::string, std::int64_t>> expected;
  for (auto id : ids) {
    expected.emplace_back("transcription-started", id);
    expected.emplace_back("transcription-complete", id);
  }
  EXPECT_EQ(steps, expected);
}

// A quit in the middle leaves the meeting queued with its earlier results;
// the next start resumes it.
TEST_F(MeetingQueueTest, AQuitLeavesTheMeetingQueuedAndTheNextStartResumesIt) {
  add_old_results();
  exec("DELETE FROM status_log");
  // These bytes only keep the download pending until after the quit.
  HeldModelHost host(std::string(1000, 'x'));
  {
    // A second App over the same folder and database plays the run that quits; its queue goes away
    // when the scope ends.
    app::App first_run{dir_.path(), db_};
    ASSERT_TRUE(first_run.meeting_queue()->enqueue(id_));
    // Behind the transcription sit a queued summary and a caller waiting in run for another
    // meeting.
    ASSERT_TRUE(first_run.meeting_queue()->enqueue(new_meeting(), Road::Summarize));
    auto waiting = new_meeting();
    auto behind =
        std::async(std::launch::async, [&] { return first_run.meeting_queue()->run(waiting, Road::Summarize); });
    host.wait_until_started();
    // Quitting while the download is held must leave the meeting queued, not failed.
    first_run.meeting_queue()->stop_for_quit();
    EXPECT_EQ(status(), "queued");
    // Whoever waited behind it is answered, not left waiting.
    auto answer = behind.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), "The app is quitting");
    // Released so the server thread held in after_chunk can finish before the host is destroyed.
    host.release();
  }
  // The summary queued behind it is kept for the next start too.
  EXPECT_TRUE(statuses().starts_with("queued transcribing queued summarizing")) << statuses();
  EXPECT_EQ(old_results(), "old/old summary/old item");

  install_model();
  exec("DELETE FROM status_log");
  // The fixture's App plays the next start: resuming picks up the meeting left queued and
  // transcribes it with the model now installed.
  queue().resume_unfinished();
  wait_for_queue();
  EXPECT_EQ(scalar("SELECT count(*) FROM transcript_segments WHERE content = 'old'"), "0");
  EXPECT_EQ(status(), "complete");
  EXPECT_TRUE(statuses().starts_with("queued transcribing complete")) << statuses();
}

// Callers on many threads at once, and a quit among them: each is answered
// once, by its own road or by the quit, and none waits for ever. (No Whisper
// here: the summaries fail fast against a closed port, which keeps this
// test quick under ThreadSanitizer.)
TEST_F(MeetingQueueTest, ManyCallersAndAQuitAreEachAnsweredOnce) {
  ScopedEnv host("OLLAMA_HOST", "127.0.0.1:1");
  std::vector<std::int64_t> ids;
  // Twelve meetings with one transcript segment each, so every summary gets as far as the Ollama
  // request.
  for (int i = 0; i < 12; ++i) {
    ids.push_back(new_meeting());
    ASSERT_TRUE(db_->insert_transcript_segments(ids.back(), {{"You", 0, 10, "hello"}}));
  }
  std::vector<std::future<Status>> answers;
  for (auto id : ids) {
    answers.push_back(std::async(std::launch::async, [this, id] { return queue().run(id, Road::Summarize); }));
  }
  // The quit comes 5 ms after the callers start, so it can meet runs at any stage.
  auto quit = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue().stop_for_quit();
  });
  quit.get();
  for (auto& answer : answers) {
    auto result = answer.get();
    ASSERT_FALSE(result);
    const std::string text = result.error().display();
    // Each answer is one of two failures: the quit, or the refused Ollama connection.
    EXPECT_TRUE(text == "The app is quitting" || text.starts_with("Ollama request failed: ")) << text;
  }
  // After the quit, the queue refuses new runs.
  EXPECT_FALSE(queue().run(ids.front(), Road::Summarize));
}

TEST_F(MeetingQueueTest, AiEnabledSpellings) {
  install_model();
  // This server answers 404, so an enabled summary fails, yet the meeting must still complete.
  LoopbackHttpServer ollama;
  ScopedEnv host("OLLAMA_HOST", ollama.base_url().c_str());
  // ai_enabled is on for 1 and for true in any letter case; yes, 0 and the empty string turn it
  // off.
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"true", true}, {"TRUE", true}, {"tRuE", true}, {"0", false}, {"yes", false}, {"", false},
  };
  for (auto [value, enabled] : cases) {
    ASSERT_TRUE(db_->set_setting("ai_enabled", value));
    events_->clear();
    ASSERT_TRUE(transcribe(id_));
    auto names = events_->names();
    EXPECT_EQ(std::ranges::count(names, "summarization-started"), enabled ? 1 : 0) << value;
    EXPECT_EQ(status(), "complete") << value;
  }
  // With no setting at all, summaries are on.
  exec("DELETE FROM settings WHERE key = 'ai_enabled'");
  events_->clear();
  ASSERT_TRUE(transcribe(id_));
  EXPECT_EQ(std::ranges::count(events_->names(), "summarization-started"), 1);
}

// A live transcript that no transcription will take is let go rather than
// held until the app exits; one whose recording still runs stays.
TEST_F(MeetingQueueTest, ALiveTranscriptGoesWithAMeetingThatWillNotBeTranscribed) {
  // Deletion goes through the real command, and the reply's ok flag is returned once the
  // dispatcher answers.
  protocol::Dispatcher dispatcher(app_.async_pool(), app_.long_pool());
  app::register_commands(app_, dispatcher);
  auto delete_meeting = [&](std::int64_t id) {
    std::promise<protocol::Reply> answer;
    dispatcher.dispatch("delete_meeting", {{"id", id}}, [&](protocol::Reply reply) { answer.set_value(reply); });
    return answer.get_future().get().ok;
  };
  // Handler that takes recording-stopped events and queues the stopped meeting for transcription.
  auto stopped_recordings = queue_stopped_recordings(app_.meeting_queue_handle());
  auto file_of = [&](std::int64_t id) { return app_.recordings_dir() / (std::to_string(id) + ".wav"); };
  struct Case {
    const char* name;
    const char* status;
    std::function<void(std::int64_t)> act;
    bool kept;
  };
  // Each case starts a live transcript for a new meeting and then checks, through take, whether it
  // is still held after act. Only the meeting still recording keeps it.
  const Case cases[] = {
      {"its stop could not be queued: the file is gone", "complete",
       [&](std::int64_t id) {
         std::filesystem::remove(file_of(id));
         stopped_recordings->emit("recording-stopped", Json{{"meeting_id", id}});
       },
       false},
      {"its file went missing while it waited in the queue", "complete",
       [&](std::int64_t id) {
         // The held download keeps the queue busy with id_, so the new meeting waits in the queue
         // while its file is removed.
         HeldModelHost host(tiny_model_bytes());
         auto first = std::async(std::launch::async, [&] { return transcribe(id_); });
         host.wait_until_started();
         ASSERT_TRUE(queue().enqueue(id));
         std::filesystem::remove(file_of(id));
         host.release();
         EXPECT_TRUE(first.get());
         wait_for_queue();
       },
       false},
      {"deleted from the page", "complete", [&](std::int64_t id) { EXPECT_TRUE(delete_meeting(id)); }, false},
      {"still recording: its deletion is refused", "recording",
       [&](std::int64_t id) { EXPECT_FALSE(delete_meeting(id)); }, true},
  };
  for (const auto& c : cases) {
    const auto id = new_meeting();
    // Each meeting gets its own copy of the fixture's recording.
    std::filesystem::copy_file(audio_, file_of(id));
    ASSERT_TRUE(db_->update_meeting_on_stop(id, file_of(id).string(), 2));
    exec("UPDATE meetings SET status = '" + std::string(c.status) + "' WHERE id = " + std::to_string(id));
    auto feed = std::make_shared<util::SampleHandoff>(16000);
    app_.live_transcripts()->start(feed, {id, app_.models_dir() / "ggml-base.bin", 16000, true, {}});
    // Except in the kept case, the feed ends before act; after act, every case's feed is closed.
    if (!c.kept) feed->close();
    c.act(id);
    feed->close();
    // take returns the live transcript only if it is still held, so has_value tells a kept
    // transcript from one let go.
    EXPECT_EQ(app_.live_transcripts()->take(id).has_value(), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace corvane::processing
