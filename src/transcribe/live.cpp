#include "transcribe/live.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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
// The language is kept once Whisper has heard it in this much speech, in
// one utterance or in several in a row that agree.
constexpr std::size_t kLanguageSamples = std::size_t{5} * kWhisperSampleRate;

Json to_json(const db::NewSegment& segment) {
  return Json{{"start_ms", segment.start_ms},
              {"end_ms", segment.end_ms},
              {"speaker", segment.speaker ? Json(*segment.speaker) : Json(nullptr)},
              {"content", segment.content}};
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

// The transcriber's work, on its thread: feed → 16 kHz frames → utterances →
// Whisper → events.
class LiveTranscriber::Run {
 public:
  Run(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup, protocol::EventSink& events)
      : feed_(std::move(feed)), setup_(std::move(setup)), events_(events), cutter_(setup_.stereo) {
    restart_at(0);
  }

  void operator()(std::stop_token stop) {
    auto model = WhisperModel::load(setup_.model_path.string());
    if (!model) {
      log::warn(kTarget, "no live transcript for meeting {}: {}", setup_.meeting_id, model.error().display());
      result.incomplete = true;
      return;
    }
    model_.emplace(std::move(*model));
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

  // Once the thread has ended.
  LiveTranscript take_result() {
    result.voice = cutter_.voice();
    result.language = language_;
    return std::move(result);
  }

  LiveTranscript result;

 private:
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
  void fall_behind() {
    result.incomplete = true;
    if (!told_paused_) {
      told_paused_ = true;
      log::warn(kTarget, "live transcript of meeting {} fell behind; the stored pass covers all", setup_.meeting_id);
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
      if (utterance && !transcribe(*utterance, stop)) return false;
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

  // False when the run was stopped.
  bool transcribe(const Utterance& utterance, const std::stop_token& stop) {
    WhisperHooks hooks{.on_progress = {}, .should_stop = [&stop] { return stop.stop_requested(); }, .forced_text = {}};
    if (setup_.forced_text) hooks.forced_text = [&] { return setup_.forced_text(utterance.span); };
    const WhisperRun options{.language = language_,
                             .prompt = context_text(),
                             .detect_speaker_turns = !setup_.stereo,
                             .single_attempt = true};
    auto raw = model_->run(utterance.samples, options, hooks);
    if (!raw) {
      if (stop.stop_requested()) return false;
      log::warn(kTarget, "live transcript of meeting {}: {}", setup_.meeting_id, raw.error().display());
      result.incomplete = true;
      return true;
    }
    if (!language_) settle_language(utterance.samples.size());
    const SampleSpan spans[] = {utterance.span};
    Json segments = Json::array();
    std::string text;
    for (auto& segment : label_segments(*raw, &cutter_.voice(), spans)) {
      text += (text.empty() ? "" : " ") + segment.text;
      result.segments.push_back(
          {std::move(segment.speaker), segment.start_ms, segment.end_ms, std::move(segment.text)});
      segments.push_back(to_json(result.segments.back()));
    }
    result.covered_samples = utterance.span.end;
    remember(std::move(text));
    if (!segments.empty()) {
      events_.emit("transcript-live", Json{{"meeting_id", setup_.meeting_id}, {"segments", std::move(segments)}});
    }
    return true;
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

  void remember(std::string text) {
    if (text.empty()) return;
    recent_texts_.push_back(std::move(text));
    if (recent_texts_.size() > kContextUtterances) recent_texts_.erase(recent_texts_.begin());
  }

  std::string context_text() const {
    std::string joined;
    for (const auto& text : recent_texts_) joined += (joined.empty() ? "" : " ") + text;
    return joined;
  }

  std::shared_ptr<util::SampleHandoff> feed_;
  LiveSetup setup_;
  protocol::EventSink& events_;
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
  std::vector<std::string> recent_texts_;
  std::optional<std::string> language_;
  std::optional<std::string> candidate_language_;
  std::size_t candidate_samples_ = 0;
};

LiveTranscriber::LiveTranscriber(std::shared_ptr<util::SampleHandoff> feed, LiveSetup setup,
                                 protocol::EventSink& events)
    : run_(std::make_unique<Run>(std::move(feed), std::move(setup), events)),
      thread_([run = run_.get()](std::stop_token stop) { (*run)(stop); }) {}

LiveTranscriber::~LiveTranscriber() = default;

LiveTranscript LiveTranscriber::finish() {
  if (thread_.joinable()) thread_.join();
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
