// The live transcript through corvane-console on the private PulseAudio
// server: a call spoken by espeak-ng into the microphone and the speakers
// while it is recorded, its text told as it goes, and the stored transcript
// at stop made of what was told plus the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "db/connection.h"
#include "support/call_material.h"
#include "support/console_process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"
#include "transcribe/echo.h"
#include "transcribe/resample.h"

namespace corvane {
namespace {

using testing::ConsoleProcess;
using testing::TempDir;

struct Segment {
  std::int64_t start_ms;
  std::int64_t end_ms;
  std::string speaker;
  std::string content;
  bool operator==(const Segment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Segment& segment) {
  return out << segment.start_ms << "-" << segment.end_ms << " " << segment.speaker << ": " << segment.content;
}

Segment segment_of(const Json& json) {
  return {json["start_ms"], json["end_ms"], json["speaker"].is_null() ? "" : json["speaker"].get<std::string>(),
          json["content"]};
}

std::vector<std::int16_t> to_pcm(const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm;
  for (float sample : samples) pcm.push_back(static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767));
  return pcm;
}

// Three of the user's sentences into the microphone and two of the far
// end's into the speakers, taking turns with a second and a half between
// them: about 22 s at 16 kHz. The recording stops before the last one has
// ended as an utterance: it is left for the stored pass.
testing::TwoSidedCall make_call() {
  const auto& voices = testing::call_voices();
  return testing::take_turns(1000, {{&voices.local[0], false, 1500},
                                    {&voices.remote[0], true, 1500},
                                    {&voices.local[1], false, 1500},
                                    {&voices.remote[1], true, 1500},
                                    {&voices.local[2], false, 100}});
}

TEST(LiveTranscript, TextArrivesWhileRecordingAndTheStoredTranscriptFinishesIt) {
  TempDir data_home;
  const auto data_dir = data_home / "app.corvane.desktop";
  std::filesystem::create_directories(data_dir / "models");
  testing::write_tiny_whisper_model(data_dir / "models" / "ggml-base.bin");
  {
    auto db = db::Database::open(data_dir / "corvane.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->set_setting("ai_enabled", "0"));
  }
  TempDir audio;
  const auto call = make_call();
  testing::write_wav16(audio / "near.wav", 16000, 1, to_pcm(call.near));
  testing::write_wav16(audio / "far.wav", 16000, 1, to_pcm(call.far));
  const auto call_length = std::chrono::milliseconds(call.near.size() / 16);

  testing::PulseServer pulse;
  ConsoleProcess console({{"XDG_DATA_HOME", data_home.path().string()}, {"PULSE_SERVER", pulse.address()}});
  Json started = console.call(1, "start_recording");
  ASSERT_TRUE(started["ok"]) << started;
  const std::int64_t meeting = started["result"]["meeting"]["id"];

  // The drafts come first; the final texts replace them and are what the
  // stored transcript keeps.
  std::vector<Segment> drafts, told;
  auto take_live = [&](const Json& message) {
    if (message.value("event", "") != "transcript-live") return;
    const Json& payload = message["payload"];
    EXPECT_EQ(payload["meeting_id"], meeting);
    const bool draft = payload.value("draft", false);
    EXPECT_NE(draft, payload.contains("until_ms")) << payload;
    for (const auto& segment : payload["segments"]) (draft ? drafts : told).push_back(segment_of(segment));
  };
  {
    testing::Playback near(pulse, audio / "near.wav", "mic_feed");
    testing::Playback far(pulse, audio / "far.wav", "speakers");
    const auto played = std::chrono::steady_clock::now() + call_length;
    while (std::chrono::steady_clock::now() < played) {
      if (auto message = console.next_message(std::chrono::milliseconds(200))) take_live(*message);
    }
  }
  const std::size_t drafted_while_recording = drafts.size();
  const std::size_t told_while_recording = told.size();
  Json stopped = console.call(2, "stop_recording");
  ASSERT_TRUE(stopped["ok"]) << stopped;
  while (auto message = console.next_message(std::chrono::seconds(60))) {
    take_live(*message);
    if (message->value("event", "") == "transcription-complete") break;
    ASSERT_NE(message->value("event", ""), "transcript-live-paused") << console.stderr_text();
  }
  EXPECT_GT(drafted_while_recording, 0u) << "no draft before the stop";
  EXPECT_GT(told_while_recording, 0u) << "no final text before the stop";

  Json detail = console.call(3, "get_meeting_detail", {{"id", meeting}})["result"];
  EXPECT_EQ(detail["meeting"]["status"], "complete");
  std::vector<Segment> stored;
  for (const auto& segment : detail["transcript"]) stored.push_back(segment_of(segment));
  ASSERT_GT(stored.size(), told.size()) << "the last sentence is transcribed at the stop";
  EXPECT_EQ(std::vector<Segment>(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(told.size())), told);
  for (std::size_t i = told.size(); i < stored.size(); ++i) {
    EXPECT_GE(stored[i].start_ms + 300, told.empty() ? 0 : told.back().end_ms) << "the rest repeats " << stored[i];
  }

  // Each segment told, draft or final, lies over speech the stored pass
  // hears in the file.
  const std::string recorded = detail["meeting"]["audio_path"];
  auto file = transcribe::load_and_resample_with_energy(recorded, transcribe::StereoMode::KeepApart);
  ASSERT_TRUE(file);
  ASSERT_FALSE(file->system.empty()) << "a two-channel recording";
  const auto cleaned = transcribe::clean_channels(std::move(file->samples), file->system);
  for (const auto* segments : {&drafts, &told}) {
    for (const auto& segment : *segments) {
      EXPECT_TRUE(transcribe::label_from_timeline(cleaned.voice, segment.start_ms, segment.end_ms)) << segment;
      EXPECT_TRUE(segment.speaker == "You" || segment.speaker == "Other") << segment;
    }
  }
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0);
}

}  // namespace
}  // namespace corvane
