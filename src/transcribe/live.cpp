#include "transcribe/live.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>

#include "platform/thread_priority.h"
#include "transcribe/echo.h"
#include "transcribe/model.h"
#include "transcribe/resample.h"
#include "transcribe/sinc_resampler.h"
#include "transcribe/speakers.h"
#include "transcribe/utterances.h"
#include "transcribe/whisper.h"
#include "util/log.h"

namespace corvane::transcribe {

namespace {

constexpr const char* kTarget = "corvane::transcribe::live";
constexpr std::chrono::milliseconds kFeedWait{200};
// The resampler reads the live stream as one signal too long to end.
constexpr std::uint64_t kEndlessInput = std::uint64_t{1} << 48;
// The text of this many utterances before the one heard is its context.
constexpr std::size_t kContextUtterances = 3;
// The final pass hears at most one Whisper window at a time.
constexpr std::size_t kGroupSamples = std::size_t{kMaxUtteranceMs} * kWhisperSampleRate / 1000;
// Drafted speech waiting for its final text beyond this (five minutes) is
// left to the stored pass, which reads it from the file.
constexpr std::size_t kMaxWaitingSamples = std::size_t{300} * kWhisperSampleRate;
// The language is kept once Whisper has heard it in this much speech, in
// one utterance or in several in a row that agree.
constexpr std::size_t kLanguageSamples = std::size_t{5} * kWhisperSampleRate;

Json to_json(const Segment& segment) {
  return Json{{"start_ms", segment.start_ms},
              {"end_ms", segment.end_ms},
              {"speaker", segment.speaker ? Json(*segment.speaker) : Json(nullptr)},
              {"content", segment.text}};
}

std::string joined_text(const std::vector<Segment>& segments) {
  std::string text;
  for (const auto& segment : segments) text += (text.empty() ? "" : " ") + segment.text;
  return text;
}

// One channel brought to 16 kHz as it arrives; at 16 kHz already, passed on.
class ChannelTo16k {
 public:
  explicit ChannelTo16k(std::uint32_t rate) {
    if (rate != kWhisperSampleRate) {
      resampler_ = std::make_unique<SincResampler>(static_cast<double>(kWhisperSampleRate) / rate, kEndlessInput);
    }
  }
  void push(std::span<const float> input, std::vector<float>& output) {
    if (resampler_) {
      resampler_->push(input, output);
    } else {
      output.insert(output.end(), input.begin(), input.end());
    }
  }

 private:
  std::unique_ptr<SincResampler> resampler_;
};

// The text of the last few utterances, as the context of the next.
class RecentText {
 public:
  void remember(std::string text) {
    if (text.empty()) return;
    texts_.push_back(std::move(text));
    if (texts_.size() > kContextUtterances) texts_.erase(texts_.begin());
  }
  std::string joined() const {
    std::string joined;
    for (const auto& text : texts_) joined += (joined.empty() ? "" : " ") + text;
    return joined;
  }

 private:
  std::vector<std::string> texts_;
};

// An utterance that has its draft and waits for its final text.
struct DraftedUtterance {
  Utterance utterance;
  std::vector<std::uint8_t> voice;      // the masks of its frames
  std::optional<std::string> language;  // as far as the drafts know it
};

// The drafted utterances in the order spoken, handed from the drafting
// thread to the finishing one, which takes them a Whisper window at a time.
// Once a stretch is missing (the drafts fell behind) or too much waits, it
// takes no more: the stored pass goes on from the last final text.
class DraftedQueue {
 public:
  void push(DraftedUtterance drafted) {
    std::lock_guard lock(mutex_);
    if (sealed_) return;
    const std::size_t size = drafted.utterance.samples.size();
    if (waiting_samples_ + size > kMaxWaitingSamples) {
      sealed_ = true;
      return;
    }
    waiting_samples_ += size;
    waiting_.push_back(std::move(drafted));
    ready_.notify_one();
  }

  void seal() {
    std::lock_guard lock(mutex_);
    sealed_ = true;
  }

  // The oldest utterances that fit one window together; waits for one.
  // Empty once `stop` is requested.
  std::vector<DraftedUtterance> take_group(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [this] { return !waiting_.empty(); })) return {};
    std::vector<DraftedUtterance> group;
    std::size_t samples = 0;
    while (!waiting_.empty() &&
           (group.empty() || samples + waiting_.front().utterance.samples.size() <= kGroupSamples)) {
      samples += waiting_.front().utterance.samples.size();
      group.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    waiting_samples_ -= samples;
    return group;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<DraftedUtterance> waiting_;
  std::size_t waiting_samples_ = 0;
  bool sealed_ = false;
};

// What the final pass hears of a group: the utterances laid end to end,
// where each lies in the recording, and who spoke in each frame.
struct GroupAudio {
  std::vector<float> samples;
  std::vector<SampleSpan> spans;
  VoiceActivity voice;
};

GroupAudio group_audio(std::span<const DraftedUtterance> group, bool two_channel) {
  GroupAudio audio;
  audio.voice.two_channel = two_channel;
  for (const auto& drafted : group) {
    const auto& utterance = drafted.utterance;
    audio.spans.push_back(utterance.span);
    audio.samples.insert(audio.samples.end(), utterance.samples.begin(), utterance.samples.end());
    const std::size_t first_frame = utterance.span.begin / kVoiceFrameSamples;
    audio.voice.frames.resize(std::max(audio.voice.frames.size(), first_frame + drafted.voice.size()), 0);
    std::ranges::copy(drafted.voice, audio.voice.frames.begin() + static_cast<std::ptrdiff_t>(first_frame));
  }
  return audio;
}

}  // namespace

std::optional<std::filesystem::path> live_model(db::Database& db, const std::filesystem::path& models_dir) {
  auto wanted = db.get_setting(kLiveSetting);
  if (wanted && wanted->value_or(db::setting::kLiveTranscription.value_or_empty()) == "0") return std::nullopt;
  auto key = db.get_setting(db::setting::kWhisperModel.key);
  const auto* model = model::find_model(key && *key ? **key : db::setting::kWhisperModel.value_or_empty());
  if (!model) return std::nullopt;
  auto path = models_dir / model->file_name;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  return path;
}

// The transcriber's work, on two threads. The drafting thread: feed →
// 16 kHz frames → utterances → a quick Whisper pass over each, told as a
// draft. The finishing thread, at a low priority: the drafted
// utterances a window at a time → Whisper's full pass → the final text,
// which replaces the drafts and is kept for the stored transcript.
class LiveTranscriber::Run {
 public:
  Run(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup, protocol::EventSink& events)
      : feed_(std::move(feed)), setup_(std::move(setup)), events_(events), cutter_(setup_.stereo) {
    restart_at(0);
  }

  void draft_utterances(std::stop_token stop) {
    if (!load_models()) {
      drafted_.seal();
      return;
    }
    while (!stop.stop_requested()) {
      auto taken = feed_->take(kFeedWait);
      if (taken.overflowed) fall_behind();
      // What arrives after the stop is left to the stored pass.
      if (taken.closed) return;
      if (taken.overflowed) continue;
      for (const auto& block : taken.blocks) {
        if (!take_block(block, stop)) return;
      }
    }
  }

  void finish_utterances(std::stop_token stop) {
    platform::lower_this_thread_priority();
    while (true) {
      auto group = drafted_.take_group(stop);
      if (group.empty() || !finish_group(group, stop)) return;
    }
  }

  // Once both threads have ended.
  LiveTranscript take_result() {
    LiveTranscript result;
    result.segments = std::move(final_segments_);
    result.covered_samples = covered_samples_;
    result.voice = cutter_.voice();
    result.incomplete = !model_;
    result.language = language_;
    return result;
  }

 private:
  bool load_models() {
    auto model = WhisperModel::load(setup_.model_path.string());
    if (!model) {
      log::warn(kTarget, "no live transcript for meeting {}: {}", setup_.meeting_id, model.error().display());
      return false;
    }
    auto shared = model->share();
    if (!shared) {
      log::warn(kTarget, "no live transcript for meeting {}: {}", setup_.meeting_id, shared.error().display());
      return false;
    }
    model_.emplace(std::move(*model));
    final_model_.emplace(std::move(*shared));
    return true;
  }

  // Frames from `frame` of the feed on, with nothing carried over.
  void restart_at(std::uint64_t frame) {
    mic_ = ChannelTo16k(setup_.sample_rate);
    system_ = ChannelTo16k(setup_.sample_rate);
    mic_16k_.clear();
    system_16k_.clear();
    next_frame_ = frame;
    auto first_sample =
        static_cast<std::size_t>(std::llround(static_cast<double>(frame) * kWhisperSampleRate / setup_.sample_rate));
    cutter_.skip_to((first_sample + kVoiceFrameSamples - 1) / kVoiceFrameSamples);
  }

  // The writer's frames outran the transcriber and some were dropped: what
  // is in hand is let go, and the next block that arrives starts afresh.
  // The final texts stop where the audio went missing; the stored pass
  // goes on from there.
  void fall_behind() {
    drafted_.seal();
    if (!told_paused_) {
      told_paused_ = true;
      log::warn(kTarget, "live transcript of meeting {} fell behind; the stored pass covers the rest",
                setup_.meeting_id);
      events_.emit("transcript-live-paused", Json{{"meeting_id", setup_.meeting_id}});
    }
    skip_ahead_ = true;
  }

  // False when the transcriber is to stop.
  bool take_block(const util::SampleBlock& block, const std::stop_token& stop) {
    if (skip_ahead_ || block.first_frame != next_frame_) restart_at(block.first_frame);
    skip_ahead_ = false;
    next_frame_ = block.first_frame + block.left.size();
    mic_.push(block.left, mic_16k_);
    if (setup_.stereo) system_.push(block.right, system_16k_);
    std::size_t framed = 0;
    for (; framed + kVoiceFrameSamples <= mic_16k_.size(); framed += kVoiceFrameSamples) {
      if (setup_.stereo && framed + kVoiceFrameSamples > system_16k_.size()) break;
      auto utterance = take_frame(framed);
      if (utterance && !draft(std::move(*utterance), stop)) return false;
    }
    mic_16k_.erase(mic_16k_.begin(), mic_16k_.begin() + static_cast<std::ptrdiff_t>(framed));
    if (setup_.stereo)
      system_16k_.erase(system_16k_.begin(), system_16k_.begin() + static_cast<std::ptrdiff_t>(framed));
    return true;
  }

  // The 20 ms frame at `offset` of the 16 kHz buffers, cleaned, judged and
  // given to the cutter.
  std::optional<Utterance> take_frame(std::size_t offset) {
    std::span<float> mic(mic_16k_.data() + offset, kVoiceFrameSamples);
    if (!setup_.stereo) return cutter_.push(mono_voice_.push(mic) ? kMicVoice : 0, mic);
    std::span<const float> system(system_16k_.data() + offset, kVoiceFrameSamples);
    const std::uint8_t mask = cleaner_.push(mic, system);
    for (std::size_t i = 0; i < kVoiceFrameSamples; ++i) mic[i] = (mic[i] + system[i]) * 0.5f;
    return cutter_.push(mask, mic);
  }

  WhisperHooks hooks_for(SampleSpan span, const std::stop_token& stop) const {
    WhisperHooks hooks{.on_progress = {}, .should_stop = [stop] { return stop.stop_requested(); }, .forced_text = {}};
    if (setup_.forced_text) hooks.forced_text = [this, span] { return setup_.forced_text(span); };
    return hooks;
  }

  // The quick pass over an utterance, told as a draft; then it waits for
  // its final text. False when the run was stopped.
  bool draft(Utterance utterance, const std::stop_token& stop) {
    const WhisperRun options{.language = language_,
                             .prompt = draft_context_.joined(),
                             .detect_speaker_turns = !setup_.stereo,
                             .single_attempt = true,
                             .fit_window = true};
    auto raw = model_->run(utterance.samples, options, hooks_for(utterance.span, stop));
    if (!raw && stop.stop_requested()) return false;
    if (raw) {
      if (!language_) settle_language(utterance.samples.size());
      const SampleSpan spans[] = {utterance.span};
      auto segments = label_segments(*raw, &cutter_.voice(), spans);
      draft_context_.remember(joined_text(segments));
      if (!segments.empty()) tell(segments, Json{{"draft", true}});
    } else {
      log::warn(kTarget, "live draft of meeting {}: {}", setup_.meeting_id, raw.error().display());
    }
    auto voice = voice_of(utterance.span);
    drafted_.push({std::move(utterance), std::move(voice), language_});
    return true;
  }

  // Whisper's full pass over drafted utterances; their segments become
  // final. False when the finishing thread is to end.
  bool finish_group(std::span<const DraftedUtterance> group, const std::stop_token& stop) {
    const GroupAudio audio = group_audio(group, setup_.stereo);
    const WhisperRun options{
        .language = group.back().language, .prompt = final_context_.joined(), .detect_speaker_turns = !setup_.stereo};
    const SampleSpan heard{audio.spans.front().begin, audio.spans.back().end};
    auto raw = final_model_->run(audio.samples, options, hooks_for(heard, stop));
    if (!raw) {
      if (!stop.stop_requested()) {
        log::warn(kTarget, "live transcript of meeting {}: {}", setup_.meeting_id, raw.error().display());
      }
      drafted_.seal();
      return false;
    }
    auto segments = label_segments(*raw, &audio.voice, audio.spans);
    final_context_.remember(joined_text(segments));
    covered_samples_ = heard.end;
    const auto until_ms = static_cast<std::int64_t>(heard.end * 1000 / kWhisperSampleRate);
    tell(segments, Json{{"until_ms", until_ms}});
    for (auto& segment : segments) {
      final_segments_.push_back(
          {std::move(segment.speaker), segment.start_ms, segment.end_ms, std::move(segment.text)});
    }
    return true;
  }

  void tell(const std::vector<Segment>& segments, Json payload) {
    Json told = Json::array();
    for (const auto& segment : segments) told.push_back(to_json(segment));
    payload["meeting_id"] = setup_.meeting_id;
    payload["segments"] = std::move(told);
    events_.emit("transcript-live", payload);
  }

  // The voice masks of the frames under `span`.
  std::vector<std::uint8_t> voice_of(SampleSpan span) const {
    const auto& frames = cutter_.voice().frames;
    const std::size_t first = std::min(span.begin / kVoiceFrameSamples, frames.size());
    const std::size_t last = std::min((span.end + kVoiceFrameSamples - 1) / kVoiceFrameSamples, frames.size());
    return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.begin() + static_cast<std::ptrdiff_t>(last)};
  }

  // Detecting the language costs each utterance a second pass of the
  // encoder, so it stops once enough speech agrees on one; a short
  // utterance alone says too little to be sure of.
  void settle_language(std::size_t heard_samples) {
    auto heard = model_->last_language();
    if (!heard) return;
    if (heard != candidate_language_) {
      candidate_language_ = heard;
      candidate_samples_ = 0;
    }
    candidate_samples_ += heard_samples;
    if (candidate_samples_ >= kLanguageSamples) language_ = candidate_language_;
  }

  std::shared_ptr<util::SampleHandoff> feed_;
  LiveSetup setup_;
  protocol::EventSink& events_;
  DraftedQueue drafted_;

  // The drafting thread's.
  std::optional<WhisperModel> model_;
  ChannelTo16k mic_{kWhisperSampleRate};
  ChannelTo16k system_{kWhisperSampleRate};
  std::vector<float> mic_16k_;
  std::vector<float> system_16k_;
  StreamingCleaner cleaner_;
  VoiceDetector mono_voice_;
  UtteranceCutter cutter_;
  std::uint64_t next_frame_ = 0;
  bool skip_ahead_ = false;
  bool told_paused_ = false;
  RecentText draft_context_;
  std::optional<std::string> language_;
  std::optional<std::string> candidate_language_;
  std::size_t candidate_samples_ = 0;

  // The finishing thread's; set by the drafting thread before it hands
  // over the first utterance.
  std::optional<WhisperModel> final_model_;
  RecentText final_context_;
  std::vector<db::NewSegment> final_segments_;
  std::size_t covered_samples_ = 0;
};

LiveTranscriber::LiveTranscriber(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup,
                                 protocol::EventSink& events)
    : run_(std::make_unique<Run>(std::move(feed), std::move(setup), events)),
      drafting_([run = run_.get()](std::stop_token stop) { run->draft_utterances(std::move(stop)); }),
      finishing_([run = run_.get()](std::stop_token stop) { run->finish_utterances(std::move(stop)); }) {}

LiveTranscriber::~LiveTranscriber() = default;

LiveTranscript LiveTranscriber::finish() {
  for (auto* thread : {&drafting_, &finishing_}) {
    thread->request_stop();
    if (thread->joinable()) thread->join();
  }
  return run_->take_result();
}

void LiveTranscripts::start(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup) {
  const std::int64_t meeting_id = setup.meeting_id;
  auto transcriber = std::make_unique<LiveTranscriber>(feed, std::move(setup), events_);
  std::lock_guard lock(mutex_);
  running_[meeting_id] = Entry{std::move(feed), std::move(transcriber)};
}

std::optional<LiveTranscript> LiveTranscripts::take(std::int64_t meeting_id) {
  auto entry = remove(meeting_id, /*only_ended=*/true);
  if (!entry) return std::nullopt;
  return entry->transcriber->finish();
}

void LiveTranscripts::drop(std::int64_t meeting_id) {
  // The transcriber's thread is stopped and joined as the entry goes, outside
  // the lock.
  (void)remove(meeting_id, /*only_ended=*/false);
}

std::optional<LiveTranscripts::Entry> LiveTranscripts::remove(std::int64_t meeting_id, bool only_ended) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(meeting_id);
  if (found == running_.end() || (only_ended && !found->second.feed->closed())) return std::nullopt;
  Entry entry = std::move(found->second);
  running_.erase(found);
  return entry;
}

}  // namespace corvane::transcribe
