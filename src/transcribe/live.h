// The live transcript of a recording: a transcriber of its own per recording
// takes the frames the writer posts, brings them to 16 kHz, cleans the
// microphone of the far end's echo and cuts the audio into utterances. Each
// gets a quick Whisper pass first, over only as much of the encoder's window
// as it fills, and goes out as a draft ("transcript-live" with "draft":
// true). A second thread at a low priority then runs Whisper's full
// pass over the drafted utterances, a window at a time, with the previous
// text as context: their final text goes out as "transcript-live" with
// "until_ms", the end of the audio it accounts for (it replaces the drafts
// before it), and is kept for the stored transcript, which at stop needs
// only the rest. Each event: {meeting_id, segments: [{start_ms, end_ms,
// speaker, content}], draft | until_ms}.
//
// When the drafts fall so far behind that the writer's frames no longer fit
// the hand-off, the transcriber says so once ("transcript-live-paused",
// {meeting_id}) and skips ahead to the frames that still arrive; the final
// texts stop where the audio went missing, and the stored pass goes on from
// there. The recording never waits for either thread.
//
// Threads: the two threads share the model's weights and a queue of drafted
// utterances; LiveTranscripts' lock guards only its map.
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
  // The final texts.
  std::vector<db::NewSegment> segments;
  // Samples at 16 kHz from the start of the recording that the segments
  // account for: the end of the last utterance given its final text.
  std::size_t covered_samples = 0;
  // Who spoke when, at least up to there: the stored speaker timeline takes
  // it rather than cleaning the whole recording again.
  VoiceActivity voice;
  // The model could not run: only a full pass gives the whole transcript.
  bool incomplete = false;
  // The language Whisper heard, once enough speech in a row agreed on it;
  // the rest is transcribed in it without detecting it again.
  std::optional<std::string> language;
};

class LiveTranscriber {
 public:
  LiveTranscriber(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup, protocol::EventSink& events);
  // Stops both threads and waits for them.
  ~LiveTranscriber();
  LiveTranscriber(const LiveTranscriber&) = delete;
  LiveTranscriber& operator=(const LiveTranscriber&) = delete;

  // Once the feed is closed: stops both threads and returns the final texts
  // so far. The audio after them is left for the stored pass, which hears
  // it in one go.
  LiveTranscript finish();

 private:
  class Run;
  std::unique_ptr<Run> run_;
  std::jthread drafting_;
  std::jthread finishing_;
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
