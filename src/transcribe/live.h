// The live transcript of a recording: a transcriber of its own per recording
// takes the frames the writer posts, brings them to 16 kHz, cleans the
// microphone of the far end's echo, cuts the audio into utterances and runs
// Whisper on each (one model load per recording, the previous text as
// context). Each utterance's segments go out as "transcript-live"
// ({meeting_id, segments: [{start_ms, end_ms, speaker, content}]}) and are
// kept for the stored transcript, which at stop needs only the rest.
//
// When the transcriber falls so far behind that the writer's frames no
// longer fit the hand-off, it says so once ("transcript-live-paused",
// {meeting_id}), skips ahead to the frames that still arrive, and the
// meeting gets the full pass at stop. The recording never waits for it.
//
// Threads: each transcriber runs on its own thread and touches nothing but
// its hand-off and the event sink; LiveTranscripts' lock guards only its map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/records.h"
#include "db/setting_defaults.h"
#include "protocol/events.h"
#include "transcribe/voice.h"
#include "util/sample_handoff.h"

namespace corvane::transcribe {

inline constexpr std::string_view kLiveSetting = db::setting::kLiveTranscription.key;

// The model the live transcript of the next recording uses: the selected
// Whisper model, when "live_transcription" is not "0" (it is on when unset
// or unreadable) and the model is on disk (a recording does not wait for a
// download).
std::optional<std::filesystem::path> live_model(db::Database& db, const std::filesystem::path& models_dir);

struct LiveSetup {
  std::int64_t meeting_id = 0;
  std::filesystem::path model_path;
  std::uint32_t sample_rate = 0;  // of the frames posted
  bool stereo = false;            // left microphone, right system audio
  // Only for timing a model of random weights (see WhisperHooks): the text
  // spoken in a stretch of the recording (16 kHz samples). Never set by
  // the app.
  std::function<std::string(SampleSpan)> forced_text;
};

struct LiveTranscript {
  std::vector<db::NewSegment> segments;
  // Samples at 16 kHz from the start of the recording that the segments
  // account for: the end of the last utterance transcribed.
  std::size_t covered_samples = 0;
  // Who spoke when, at least up to there: the stored speaker timeline takes
  // it rather than cleaning the whole recording again.
  VoiceActivity voice;
  // Audio was skipped (or the model could not run): only a full pass gives
  // the whole transcript.
  bool incomplete = false;
  // The language Whisper heard, once enough speech in a row agreed on it;
  // the rest is transcribed in it without detecting it again.
  std::optional<std::string> language;
};

class LiveTranscriber {
 public:
  LiveTranscriber(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup, protocol::EventSink& events);
  // Waits for the thread, which ends once the feed is closed.
  ~LiveTranscriber();
  LiveTranscriber(const LiveTranscriber&) = delete;
  LiveTranscriber& operator=(const LiveTranscriber&) = delete;

  // Once the feed is closed: waits for the utterance in hand and returns
  // what was transcribed. The audio after it is left for the stored pass.
  LiveTranscript finish();

 private:
  class Run;
  std::unique_ptr<Run> run_;
  std::jthread thread_;
};

// The transcribers of the recordings, by meeting, until the meeting's road
// takes their transcript.
class LiveTranscripts {
 public:
  explicit LiveTranscripts(protocol::EventSink& events) : events_(events) {}

  void start(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup);
  // The live transcript of a meeting whose recording has ended; none when
  // it had none or is still being recorded.
  std::optional<LiveTranscript> take(std::int64_t meeting_id);
  // Lets go of a meeting's live transcript that no transcription will take:
  // the meeting was deleted, or its recording ended without being queued.
  // A transcriber still at work is stopped.
  void drop(std::int64_t meeting_id);

 private:
  struct Entry {
    std::shared_ptr<util::SampleHandoff> feed;
    std::unique_ptr<LiveTranscriber> transcriber;
  };
  // The meeting's entry taken out of the map; with `only_ended`, only once
  // its recording has ended.
  std::optional<Entry> remove(std::int64_t meeting_id, bool only_ended);
  protocol::EventSink& events_;
  std::mutex mutex_;
  std::map<std::int64_t, Entry> running_;
};

}  // namespace corvane::transcribe
