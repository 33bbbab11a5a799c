// One meeting's whole road through corvane-console: a recording stopped by
// a command or a quit signal, or a transcribe_meeting on a stereo WAV, with
// a generated tiny Whisper model, then a summary from a loopback Ollama.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "db/connection.h"
#include "platform/digest.h"
#include "support/console_process.h"
#include "support/loopback_http_server.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"

namespace corvane {
namespace {

using testing::CannedResponse;
using testing::ConsoleProcess;
using testing::LoopbackHttpServer;
using testing::TempDir;

// The canned chat answer: a JSON object whose title, summary, key_points, decisions and
// action_items the first test reads back through get_meeting_detail. The second action item has a
// null assignee.
constexpr std::string_view kAnswer =
    R"({"title":"Quarterly check-in","summary":"Numbers were reviewed.","key_points":["Revenue up","Hiring paused"],)"
    R"("decisions":["Keep the plan"],"action_items":[{"description":"Send the deck","assignee":"Ana"},)"
    R"({"description":"Book the room","assignee":null}]})";

// Builds a non-streamed /api/chat reply with status 200 whose message content is the given text as
// a string. The console must parse that string itself, so a fenced variant can be fed in
// unchanged.
CannedResponse ollama_answer(std::string_view content) {
  return CannedResponse::json(200, Json{{"model", "llama3.2"},
                                        {"created_at", "2025-06-01T10:00:00.000Z"},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"done_reason", "stop"},
                                        {"done", true},
                                        {"total_duration", 5043500667},
                                        {"eval_count", 113}}
                                       .dump());
}

// Three seconds at 48 kHz: the microphone speaks first, the other side after.
std::vector<std::int16_t> conversation() {
  // Interleaved 16-bit stereo: 3 * 48000 = 144000 frames of two samples each, 288000 samples in
  // all.
  constexpr int kRate = 48000;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 3 * kRate; ++i) {
    double t = static_cast<double>(i) / kRate;
    // A 220 Hz tone whose loudness swings between 0.2 and 1.0 of 9000 three times a second. The
    // peak of 9000 stays inside the int16 range.
    double voice =
        9000 * std::sin(2 * std::numbers::pi * 220 * t) * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t));
    // For t below 1.5 s the first sample of each frame is the loud one and the second is at 2% (at
    // most 180). After 1.5 s the roles swap, so each half of the clip has one dominant channel.
    bool mine = t < 1.5;
    samples.push_back(static_cast<std::int16_t>(mine ? voice : voice * 0.02));
    samples.push_back(static_cast<std::int16_t>(mine ? voice * 0.02 : voice));
  }
  return samples;
}

// Fixture for one recorded meeting. SetUp creates the meeting row and writes a three-second stereo
// WAV at recordings/<id>.wav. It then stops the meeting with a duration of 3, and only after that
// installs a status_log trigger. Because the trigger comes last, the setup's own status change is
// not logged and statuses() starts out empty.
class MeetingRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory must exist before write_wav16 puts the file into it.
    std::filesystem::create_directories(data_dir() / "recordings");
    auto db = db::Database::open(data_dir() / "corvane.db");
    ASSERT_TRUE(db);
    auto meeting = (*db)->create_meeting();
    ASSERT_TRUE(meeting);
    id_ = meeting->id;
    audio_ = (data_dir() / "recordings" / (std::to_string(id_) + ".wav")).string();
    auto samples = conversation();
    testing::write_wav16(audio_, 48000, 2, samples);
    // Duration 3 matches the three seconds written by conversation().
    ASSERT_TRUE((*db)->update_meeting_on_stop(id_, audio_, 3));
    // Every status the meeting passes through, in order.
    (*db)->with_connection([](sqlite3* connection) {
      // Each later UPDATE of meetings.status appends the new value, so statuses() can return the
      // full sequence a run passes through.
      ASSERT_EQ(sqlite3_exec(connection,
                             "CREATE TABLE status_log (status TEXT);"
                             "CREATE TRIGGER log_status AFTER UPDATE OF status ON meetings "
                             "BEGIN INSERT INTO status_log VALUES (NEW.status); END",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
    });
  }

  // The console gets data_home_ as XDG_DATA_HOME, so it and the test open the same corvane.db
  // under this folder.
  std::filesystem::path data_dir() const { return data_home_ / "app.corvane.desktop"; }
  std::map<std::string, std::string> env(const std::string& ollama_host) const {
    return {{"XDG_DATA_HOME", data_home_.path().string()},
            {"OLLAMA_HOST", ollama_host},
            {"HF_ENDPOINT", model_host_.base_url()}};
  }
  // Places the generated model at models/ggml-base.bin in the data folder. The first test instead
  // serves the same model from model_host_.
  void install_model() {
    std::filesystem::create_directories(data_dir() / "models");
    testing::write_tiny_whisper_model(data_dir() / "models" / "ggml-base.bin");
  }
  // Joins the logged statuses with spaces and then empties the log. Each call therefore reports
  // only what happened since the previous call, which is why the first test sees the same four
  // statuses twice.
  std::string statuses() {
    auto db = db::Database::open(data_dir() / "corvane.db");
    return (*db)->with_connection([](sqlite3* connection) {
      sqlite3_stmt* statement = nullptr;
      // group_concat over no rows yields NULL; coalesce turns that into '' so the std::string
      // built from sqlite3_column_text is never built from a null pointer.
      sqlite3_prepare_v2(connection, "SELECT coalesce(group_concat(status, ' '), '') FROM status_log", -1, &statement,
                         nullptr);
      sqlite3_step(statement);
      std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      sqlite3_finalize(statement);
      sqlite3_exec(connection, "DELETE FROM status_log", nullptr, nullptr, nullptr);
      return text;
    });
  }
  // The events received so far, in order, by name; progress left out.
  static std::vector<std::string> drain_event_names(ConsoleProcess& console) {
    std::vector<std::string> names;
    while (auto message = console.next_message(std::chrono::milliseconds(200))) {
      // Replies carry no "event" key and are skipped, as are any events whose names end in
      // -progress.
      if (message->contains("event") && !(*message)["event"].get<std::string>().ends_with("-progress")) {
        names.push_back((*message)["event"]);
      }
    }
    return names;
  }
  // The events up to and including `last`, by name; progress left out.
  static std::vector<std::string> event_names_until(ConsoleProcess& console, const std::string& last) {
    std::vector<std::string> names;
    while (auto message = console.next_message(std::chrono::seconds(120))) {
      if (!message->contains("event")) continue;
      std::string name = (*message)["event"];
      if (!name.ends_with("-progress")) names.push_back(name);
      if (name == last) break;
    }
    return names;
  }
  std::string status_of(std::int64_t meeting_id) {
    auto db = db::Database::open(data_dir() / "corvane.db");
    auto meeting = (*db)->get_meeting(meeting_id);
    return meeting && *meeting ? (*meeting)->status : "<none>";
  }
  // `id` is the request id of the call; the meeting is always the fixture's id_.
  Json transcribe(ConsoleProcess& console, int id) {
    return console.call(id, "transcribe_meeting", {{"meetingId", id_}}, std::chrono::seconds(120));
  }

  // Temporary folder used as XDG_DATA_HOME for every console the fixture starts.
  TempDir data_home_;
  LoopbackHttpServer ollama_;
  LoopbackHttpServer model_host_;
  std::int64_t id_ = 0;
  std::string audio_;
};

TEST_F(MeetingRoad, RecordingToTranscriptToSummary) {
  // The model is generated once more in a scratch folder only to get its bytes; the scratch folder
  // is gone when the block ends.
  std::string model_bytes;
  {
    TempDir scratch;
    testing::write_tiny_whisper_model(scratch / "model.bin");
    std::ifstream in(scratch / "model.bin", std::ios::binary);
    model_bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Served in 64 * 1024-byte chunks under a Content-Length header. The console has no model yet,
  // so it must fetch this one before transcribing.
  model_host_.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin",
                 CannedResponse::streamed(model_bytes, 64 * 1024, CannedResponse::Framing::ContentLength));
  ollama_.on("POST", "/api/chat", ollama_answer(kAnswer));

  // The host serves a tiny model of the test's own, not the published one.
  auto environment = env(ollama_.base_url());
  // The expected SHA-1 is given as "base=<hex>", pairing it with the ggml-base.bin file the
  // console fetches.
  platform::Sha1 model_hash;
  model_hash.update(model_bytes);
  environment["CORVANE_MODEL_SHA1"] = "base=" + model_hash.hex();
  ConsoleProcess console(environment);
  EXPECT_EQ(transcribe(console, 1), Json::parse(R"({"id":1,"ok":true,"result":null})"));

  std::vector<std::string> names;
  int download_events = 0;
  // A model-download-progress event may only arrive after transcription-started and before any
  // other named event. Other -progress events are dropped.
  while (auto message = console.next_message(std::chrono::milliseconds(200))) {
    std::string name = message->value("event", "");
    if (name == "model-download-progress") {
      ++download_events;
      EXPECT_EQ(names, std::vector<std::string>{"transcription-started"}) << "the missing model is downloaded first";
    } else if (!name.empty() && !name.ends_with("-progress")) {
      names.push_back(name);
    }
  }
  EXPECT_GT(download_events, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"transcription-started", "transcription-complete", "summarization-started",
                                             "summarization-complete"}));
  // With summaries on and the chat answer parsed, the meeting passes through all four statuses.
  EXPECT_EQ(statuses(), "queued transcribing summarizing complete");

  Json detail = console.call(2, "get_meeting_detail", {{"id", id_}})["result"];
  EXPECT_EQ(detail["meeting"]["title"], "Quarterly check-in");
  EXPECT_EQ(detail["meeting"]["status"], "complete");
  const Json& transcript = detail["transcript"];
  ASSERT_FALSE(transcript.empty());
  // Rebuilds the text the chat request must carry: a header, then one "[speaker] content" line per
  // segment joined by newlines. For example, You "a" and Other "b" give "Meeting
  // transcript:\n\n[You] a\n[Other] b".
  std::string sent_transcript = "Meeting transcript:\n\n";
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    const std::string speaker = transcript[i]["speaker"];
    EXPECT_TRUE(speaker == "You" || speaker == "Other") << speaker;
    sent_transcript += (i ? "\n[" : "[") + speaker + "] " + transcript[i]["content"].get<std::string>();
  }
  auto requests = ollama_.requests();
  // Finds the first recorded request whose path is /api/chat, using RecordedRequest::path as the
  // projection.
  auto chat_request = std::ranges::find(requests, "/api/chat", &testing::RecordedRequest::path);
  ASSERT_NE(chat_request, requests.end());
  auto chat = Json::parse(chat_request->body);
  // The transcript is the second entry of messages.
  EXPECT_EQ(chat["messages"][1]["content"], sent_transcript);
  EXPECT_EQ(detail["summary"]["overview"], "Numbers were reviewed.");
  EXPECT_EQ(detail["summary"]["key_points"], Json::parse(R"(["Revenue up","Hiring paused"])"));
  EXPECT_EQ(detail["summary"]["decisions"], Json::parse(R"(["Keep the plan"])"));
  EXPECT_EQ(detail["summary"]["parts"], 1);
  ASSERT_EQ(detail["action_items"].size(), 2u);
  EXPECT_EQ(detail["action_items"][0]["description"], "Send the deck");
  EXPECT_EQ(detail["action_items"][0]["assignee"], "Ana");
  // A null assignee in the answer comes back as JSON null.
  EXPECT_EQ(detail["action_items"][1]["assignee"], nullptr);

  // Transcribing again, the model wraps its answer in a Markdown fence: the
  // new transcript stands, and the earlier summary and action items stay.
  ollama_.on("POST", "/api/chat", ollama_answer("```json\n" + std::string(kAnswer) + "\n```"));
  // statuses() was emptied above, so this is the second run's sequence alone; it still ends in
  // complete though its summary fails.
  EXPECT_EQ(transcribe(console, 3)["result"], nullptr);
  EXPECT_EQ(statuses(), "queued transcribing summarizing complete");
  Json again = console.call(4, "get_meeting_detail", {{"id", id_}})["result"];
  auto contents = [](const Json& segments) {
    std::vector<std::string> texts;
    for (const auto& segment : segments) texts.push_back(segment["content"]);
    return texts;
  };
  // Only segment texts are compared: the same audio and model must give the same words.
  EXPECT_EQ(contents(again["transcript"]), contents(transcript));
  EXPECT_EQ(again["summary"], detail["summary"]);
  EXPECT_EQ(again["action_items"], detail["action_items"]);
  EXPECT_EQ(again["meeting"]["status"], "complete");
  // Closing stdin ends the console with exit code 0. Its stderr must carry the parse failure
  // caused by the fenced answer.
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
  EXPECT_NE(console.stderr_text().find("Summarization failed for meeting " + std::to_string(id_) +
                                       ": Failed to parse LLM JSON: "),
            std::string::npos);
}

TEST_F(MeetingRoad, WithSummariesOffTheRoadEndsAtTheTranscript) {
  install_model();
  {
    auto db = db::Database::open(data_dir() / "corvane.db");
    // The setting is written before the console starts, through a connection that is closed at the
    // end of the block.
    ASSERT_TRUE((*db)->set_setting("ai_enabled", "0"));
  }
  ConsoleProcess console(env(ollama_.base_url()));
  EXPECT_EQ(transcribe(console, 1)["result"], nullptr);
  // With summaries off, no summarization events follow, no request reaches the loopback server and
  // no summarizing status is logged.
  EXPECT_EQ(drain_event_names(console), (std::vector<std::string>{"transcription-started", "transcription-complete"}));
  EXPECT_EQ(statuses(), "queued transcribing complete");
  EXPECT_TRUE(ollama_.requests().empty());
  Json detail = console.call(2, "get_meeting_detail", {{"id", id_}})["result"];
  EXPECT_FALSE(detail["transcript"].empty());
  EXPECT_EQ(detail["summary"], nullptr);
}

TEST_F(MeetingRoad, WithOllamaDownTheMeetingStillCompletes) {
  install_model();
  // No chat server answers at this address, so the summary request fails.
  ConsoleProcess console(env("127.0.0.1:1"));
  EXPECT_EQ(transcribe(console, 1), Json::parse(R"({"id":1,"ok":true,"result":null})"));
  // The failure shows up as summarization-failed, yet the status log still ends in complete and no
  // summary is stored.
  EXPECT_EQ(drain_event_names(console), (std::vector<std::string>{"transcription-started", "transcription-complete",
                                                                  "summarization-started", "summarization-failed"}));
  EXPECT_EQ(statuses(), "queued transcribing summarizing complete");
  Json detail = console.call(2, "get_meeting_detail", {{"id", id_}})["result"];
  EXPECT_FALSE(detail["transcript"].empty());
  EXPECT_EQ(detail["summary"], nullptr);
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
  // The warning names the meeting_queue logger and the meeting id; the whole stderr is printed if
  // it is missing.
  EXPECT_NE(console.stderr_text().find("WARN corvane::processing::meeting_queue] Summarization failed for meeting " +
                                       std::to_string(id_) + ": Ollama request failed: "),
            std::string::npos)
      << console.stderr_text();
}

TEST_F(MeetingRoad, AMeetingWithoutAudioIsRefusedUnchanged) {
  ConsoleProcess console(env(ollama_.base_url()));
  // The WAV is removed after the console starts; the refusal names the stored path.
  std::filesystem::remove(audio_);
  EXPECT_EQ(transcribe(console, 1)["error"], "Audio file not found: " + audio_);
  // 77 is not the fixture's meeting, whose id comes from the one create_meeting in SetUp.
  EXPECT_EQ(console.call(2, "transcribe_meeting", {{"meetingId", 77}})["error"], "Meeting not found");
  // Neither refusal changes the status, so nothing is logged.
  EXPECT_EQ(statuses(), "");
}

TEST_F(MeetingRoad, AFailingModelIsToldAndTheMeetingCanBeRetried) {
  std::filesystem::create_directories(data_dir() / "models");
  // A text file stands where the model should be, so loading fails.
  std::ofstream(data_dir() / "models" / "ggml-base.bin") << "not a model";
  ConsoleProcess console(env(ollama_.base_url()));
  Json failed = transcribe(console, 1);
  ASSERT_FALSE(failed["ok"]);
  // The event payload repeats the reply's error message for the same meeting.
  auto event = console.wait_for_event("transcription-failed");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["payload"]["meeting_id"], id_);
  EXPECT_EQ((*event)["payload"]["message"], failed["error"]);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Failed to load Whisper model: ")) << failed;
  EXPECT_EQ(status_of(id_), "failed");

  // install_model overwrites the bad file. Summaries are turned off through a separate connection
  // while the same console keeps running, and the retry then completes.
  install_model();
  {
    auto db = db::Database::open(data_dir() / "corvane.db");
    ASSERT_TRUE((*db)->set_setting("ai_enabled", "0"));
  }
  EXPECT_EQ(transcribe(console, 2)["result"], nullptr);
  EXPECT_EQ(status_of(id_), "complete");
}

// A process killed in the middle of a re-transcription leaves the earlier
// transcript, summary and action items as they were; the next start does not
// run it again on its own (it may be what killed the process) but leaves the
// meeting ready for the user's retry.
TEST_F(MeetingRoad, AKillInTheMiddleKeepsTheEarlierResults) {
  {
    auto db = db::Database::open(data_dir() / "corvane.db");
    // Earlier results for the meeting; the kill must not remove them.
    ASSERT_TRUE((*db)->insert_transcript_segments(id_, {{"You", 0, 1000, "earlier words"}}));
    ASSERT_TRUE((*db)->insert_summary(id_, "earlier summary", "[]", "[]", "ollama", "m"));
    ASSERT_TRUE((*db)->insert_action_items(id_, {{"earlier item", std::nullopt}}));
  }
  // The model download never answers: the run is in its middle when killed.
  model_host_.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", CannedResponse::silent());
  {
    ConsoleProcess console(env(ollama_.base_url()));
    // Sent raw rather than with call, since no reply is awaited before the kill.
    console.send(R"({"id":1,"cmd":"transcribe_meeting","args":{"meetingId":)" + std::to_string(id_) + "}}");
    ASSERT_TRUE(console.wait_for_event("transcription-started"));
    console.signal(SIGKILL);
    console.wait_exit();
  }
  auto kept = [&] {
    auto db = db::Database::open(data_dir() / "corvane.db");
    auto segments = (*db)->get_transcript_segments(id_);
    auto summary = (*db)->get_summary(id_);
    auto items = (*db)->get_action_items(id_);
    std::string text;
    for (const auto& segment : *segments) text += segment.content;
    text += "/" + (*summary ? (*summary)->summary : std::string("<none>"));
    for (const auto& item : *items) text += "/" + item.description;
    return text;
  };
  EXPECT_EQ(kept(), "earlier words/earlier summary/earlier item");
  // The killed run leaves its transcribing status behind.
  EXPECT_EQ(status_of(id_), "transcribing");

  ConsoleProcess next_start(env(ollama_.base_url()));
  // On the next start the meeting reads as complete, and its earlier results are still intact.
  EXPECT_EQ(next_start.call(1, "get_meeting", {{"id", id_}})["result"]["status"], "complete");
  EXPECT_EQ(kept(), "earlier words/earlier summary/earlier item");
}

// Four seconds of a 16 kHz tone that sounds for 0.6 s of each second, as a
// voice comes and goes: a steady tone, or silence, is nothing to transcribe.
void write_voice_like(const std::filesystem::path& path) {
  // 64000 samples at 16 kHz make four seconds. The gate is 1 while i % 16000 is below 9600, that
  // is 0.6 s of each second. For example, sample 20000 gives 4000 and sounds, while sample 10000
  // is silent.
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 64000; ++i) {
    const double gate = i % 16000 < 9600 ? 1.0 : 0.0;
    // A 440 Hz tone at amplitude 8000.
    samples.push_back(static_cast<std::int16_t>(gate * 8000 * std::sin(i * 2 * std::numbers::pi * 440 / 16000)));
  }
  testing::write_wav16(path, 16000, 1, samples);
}

// Nothing but the stop: the core queues the meeting, transcribes and
// summarises it. A quit signal leaves it queued for the next start.
TEST_F(MeetingRoad, ARecordingIsTranscribedAndSummarizedHoweverItStops) {
  install_model();
  TempDir audio;
  write_voice_like(audio / "voice.wav");
  ollama_.on("POST", "/api/chat", ollama_answer(kAnswer));
  testing::PulseServer pulse;
  auto environment = env(ollama_.base_url());
  // The console's audio client connects to the test's own sound server.
  environment["PULSE_SERVER"] = pulse.address();
  const std::vector<std::string> road{"transcription-started", "transcription-complete", "summarization-started",
                                      "summarization-complete"};
  // The first pass stops the recording by command, the second by SIGTERM; each pass records a new
  // meeting.
  for (bool by_signal : {false, true}) {
    std::int64_t meeting = 0;
    {
      // The playback feeds voice.wav as "mic_feed" for as long as this block lasts, so it ends
      // before next_start runs.
      testing::Playback voice(pulse, audio / "voice.wav", "mic_feed");
      ConsoleProcess console(environment);
      Json started = console.call(1, "start_recording");
      ASSERT_TRUE(started["ok"]) << started;
      meeting = started["result"]["meeting"]["id"];
      // Records for 1.5 s before stopping.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      if (by_signal) {
        console.signal(SIGTERM);
        // After SIGTERM the console exits with 0 and leaves the new meeting queued, with no
        // transcription run yet.
        EXPECT_EQ(console.wait_exit(), 0);
        EXPECT_EQ(status_of(meeting), "queued") << console.stderr_text();
      } else {
        Json stopped = console.call(2, "stop_recording");
        // Already on its way: the worker may have taken it before the reply.
        std::string status = stopped["result"]["status"];
        EXPECT_TRUE(status == "queued" || status == "transcribing") << stopped;
        auto names = event_names_until(console, "summarization-complete");
        // Recording events may come first, so the list is cut at transcription-started before
        // comparing.
        EXPECT_EQ(std::vector<std::string>(std::ranges::find(names, "transcription-started"), names.end()), road);
      }
    }
    if (by_signal) {
      ConsoleProcess next_start(environment);
      // The queued meeting is picked up on start with no command and runs the whole road.
      EXPECT_EQ(event_names_until(next_start, "summarization-complete"), road);
    }
    EXPECT_EQ(status_of(meeting), "complete") << (by_signal ? "signal" : "command");
    auto db = db::Database::open(data_dir() / "corvane.db");
    auto summary = (*db)->get_summary(meeting);
    // The outer optional holds the read result, the inner one the summary.
    EXPECT_TRUE(summary && *summary) << (by_signal ? "signal" : "command");
  }
}

}  // namespace
}  // namespace corvane
