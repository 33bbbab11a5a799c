/*
 * Binds the transcriber to whisper.cpp. A model is a loaded context plus its own decoding state,
 * and each run passes hooks for progress, stopping and forced decoding to the library's C
 * callbacks through one HookState. The library's log is routed once per process into the app's
 * log, line by line. The first error line logged on a thread since the last clear is kept as the
 * reason for a null or nonzero result, so it is cleared before each library call it explains.
 * transcribe gives Whisper either the voiced spans laid end to end or, without a timeline, the
 * whole input, then labels the segments that come back.
 */
#include "transcribe/whisper.h"

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "util/log.h"
#include "util/utf8.h"

namespace corvane::transcribe {

namespace {

constexpr std::string_view kTarget = "corvane::transcribe::whisper";
// The work memory of the alignment-heads feature; it stays off.
constexpr std::size_t kDtwMemorySize = std::size_t{128} * 1024 * 1024;

// The first error whisper.cpp logged on this thread since the last call
// began (the most specific one), to explain a failure that its API only
// reports as a null pointer or a status code.
thread_local std::string first_library_error;

// A log record arrives in pieces; each thread gathers its pieces into lines.
thread_local std::string pending_line;
// This is the level of the record being gathered; continuation pieces keep it.
thread_local ggml_log_level pending_level = GGML_LOG_LEVEL_INFO;

// Trailing line breaks are stripped and blank lines dropped. Debug lines are not logged, and only
// the first error since the last clear is kept.
void write_line(ggml_log_level level, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  switch (level) {
    case GGML_LOG_LEVEL_ERROR:
      if (first_library_error.empty()) first_library_error = std::string(line);
      log::error(kTarget, "{}", line);
      break;
    case GGML_LOG_LEVEL_WARN: log::warn(kTarget, "{}", line); break;
    case GGML_LOG_LEVEL_DEBUG: break;
    default: log::info(kTarget, "{}", line); break;
  }
}

// Pieces are appended until a newline arrives, so "abc" then "def\nxy" logs "abcdef" and keeps
// "xy" for the next piece. The buffers are per thread, so pieces from threads running at once do
// not interleave.
void on_library_log(ggml_log_level level, const char* text, void*) {
  if (!text) return;
  if (level != GGML_LOG_LEVEL_CONT) pending_level = level;
  pending_line += text;
  std::size_t end;
  while ((end = pending_line.find('\n')) != std::string::npos) {
    write_line(pending_level, std::string_view(pending_line).substr(0, end));
    pending_line.erase(0, end + 1);
  }
}

std::string library_reason(std::string_view fallback) {
  return first_library_error.empty() ? std::string(fallback) : first_library_error;
}

// A shared_ptr given a null pointer and a deleter still calls that deleter, hence the null check.
// The unique_ptr holding a state never calls StateFree with null.
struct ContextFree {
  void operator()(whisper_context* context) const {
    if (context) whisper_free(context);
  }
};
struct StateFree {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};

// The hooks as whisper.cpp's C callbacks see them.
struct HookState {
  const WhisperHooks& hooks;
  std::size_t samples = 0;
  int last_percent = -1;
  std::vector<whisper_token> forced;  // the window's tokens, for forced_text
};

void on_whisper_progress(whisper_context*, whisper_state*, int progress, void* data) {
  auto& state = *static_cast<HookState*>(data);
  // Only percentages above the last one reported are passed on, so the hook never sees a value
  // twice or going backwards.
  if (!state.hooks.on_progress || progress <= state.last_percent) return;
  state.last_percent = progress;
  state.hooks.on_progress(progress);
}

bool stop_requested(void* data) {
  auto& state = *static_cast<HookState*>(data);
  return state.hooks.should_stop && state.hooks.should_stop();
}

// Returning false keeps the encoder from starting once a stop has been asked for.
bool may_begin_encoder(whisper_context*, whisper_state*, void* data) { return !stop_requested(data); }

// A window read as `text`: the opening timestamp, the text's tokens, and a
// closing timestamp at the end of the audio, which ends the window.
std::vector<whisper_token> forced_sequence(whisper_context* context, const std::string& text, std::size_t samples) {
  // No token is shorter than a byte.
  std::vector<whisper_token> sequence(1 + text.size());
  sequence.front() = whisper_token_beg(context);
  // The text's tokens are written after the opening timestamp; a negative count leaves just the
  // two timestamps.
  const int count = whisper_tokenize(context, text.c_str(), sequence.data() + 1, static_cast<int>(sequence.size() - 1));
  sequence.resize(1 + static_cast<std::size_t>(std::max(0, count)));
  // A timestamp step is a fiftieth of a second of samples. The closing one is clamped to the
  // encoder window, so longer audio ends at the window's last position.
  constexpr std::size_t kSamplesPerTimestamp = kWhisperSampleRate / 50;
  const auto last = std::min(static_cast<std::size_t>(whisper_n_audio_ctx(context)), samples / kSamplesPerTimestamp);
  sequence.push_back(whisper_token_beg(context) + static_cast<whisper_token>(last));
  return sequence;
}

// Leaves the decoder one choice, the next token of the window's forced
// sequence (end of text once it is used up); its log-probability is 0, so
// no window is decoded again at a higher temperature.
void force_next_token(whisper_context* context, whisper_state*, const whisper_token_data*, int decoded, float* logits,
                      void* data) {
  auto& state = *static_cast<HookState*>(data);
  // The sequence is rebuilt when each window's decoding starts, from whatever forced_text returns
  // then; state.samples is the length of the whole input.
  if (decoded == 0) state.forced = forced_sequence(context, state.hooks.forced_text(), state.samples);
  const auto step = static_cast<std::size_t>(decoded);
  const whisper_token next = step < state.forced.size() ? state.forced[step] : whisper_token_eot(context);
  // Every other token gets minus infinity, so the greedy decoder can only pick `next`.
  std::fill(logits, logits + whisper_n_vocab(context), -INFINITY);
  logits[next] = 0.0f;
}

void install_hooks(whisper_full_params& params, HookState& state) {
  // The logits filter is installed only when forced text is given. The progress, abort and
  // encoder-begin hooks always are, all sharing one state.
  if (state.hooks.forced_text) {
    params.logits_filter_callback = force_next_token;
    params.logits_filter_callback_user_data = &state;
  }
  params.progress_callback = on_whisper_progress;
  params.progress_callback_user_data = &state;
  params.abort_callback = stop_requested;
  params.abort_callback_user_data = &state;
  params.encoder_begin_callback = may_begin_encoder;
  params.encoder_begin_callback_user_data = &state;
}

whisper_full_params full_params(const std::optional<std::string>& language, bool detect_speaker_turns,
                                HookState& hook_state) {
  // Greedy decoding keeps one candidate. The library's own printing is off, and speaker-turn
  // detection is on only when asked for.
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = language ? language->c_str() : nullptr;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.tdrz_enable = detect_speaker_turns;
  install_hooks(params, hook_state);
  return params;
}

Result<std::vector<RawSegment>> read_segments(whisper_state* state) {
  std::vector<RawSegment> raw;
  const int count = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < count; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    if (!text) return fail(AppError::general("Failed to get segment text: the segment has no text"));
    raw.push_back({text, whisper_full_get_segment_t0_from_state(state, i),
                   whisper_full_get_segment_t1_from_state(state, i),
                   whisper_full_get_segment_speaker_turn_next_from_state(state, i)});
  }
  // Segment text may end inside a multi-byte character, so the split bytes are moved forward
  // before anything reads the text.
  rejoin_split_characters(raw);
  return raw;
}

Result<std::vector<RawSegment>> run_whisper(const std::string& model_path, std::span<const float> samples,
                                            const std::optional<std::string>& language, bool detect_speaker_turns,
                                            const WhisperHooks& hooks) {
  CORVANE_TRY(model, WhisperModel::load(model_path));
  return model.run(samples, {.language = language, .detect_speaker_turns = detect_speaker_turns}, hooks);
}

}  // namespace

// The context may be shared by models made with share; the state belongs to each model alone.
struct WhisperModel::Loaded {
  std::shared_ptr<whisper_context> context;
  std::unique_ptr<whisper_state, StateFree> state;
};

namespace {

Result<std::unique_ptr<whisper_state, StateFree>> new_state(whisper_context* context) {
  // It is cleared first, so a failure is explained only by errors logged during this
  // initialisation.
  first_library_error.clear();
  std::unique_ptr<whisper_state, StateFree> state;
  try {
    state.reset(whisper_init_state(context));
  } catch (const std::exception& error) {
    return fail(AppError::general(std::string("Failed to create Whisper state: ") + error.what()));
  }
  if (!state) return fail(AppError::general("Failed to create Whisper state: " + library_reason("out of memory")));
  return state;
}

// The part of the encoder's window (1500 positions for 30 s) that `samples`
// and a second after them fill.
int fitted_window(whisper_context* context, std::size_t samples) {
  constexpr std::size_t kSamplesPerPosition = kWhisperSampleRate / 50;
  // E.g. five seconds of samples plus the extra second give 300 positions, plus one makes 301,
  // well under a full window.
  const auto wanted = (samples + kWhisperSampleRate) / kSamplesPerPosition + 1;
  return static_cast<int>(std::min<std::size_t>(wanted, static_cast<std::size_t>(whisper_n_audio_ctx(context))));
}

}  // namespace

// These are defaulted here, where Loaded is a complete type, as the unique_ptr holding it
// requires.
WhisperModel::WhisperModel(std::unique_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
WhisperModel::WhisperModel(WhisperModel&&) noexcept = default;
WhisperModel& WhisperModel::operator=(WhisperModel&&) noexcept = default;
WhisperModel::~WhisperModel() = default;

std::optional<std::string> WhisperModel::last_language() const {
  // This reads the state's language id from its last run; a negative id, or a code the library
  // cannot name, gives nullopt.
  const int id = whisper_full_lang_id_from_state(loaded_->state.get());
  const char* code = id >= 0 ? whisper_lang_str(id) : nullptr;
  if (!code) return std::nullopt;
  return std::string(code);
}

Result<WhisperModel> WhisperModel::load(const std::string& model_path) {
  if (!util::is_valid_utf8(model_path)) return fail(AppError::general("Invalid model path"));
  // The log is routed before loading so that errors logged during the load reach
  // first_library_error.
  route_whisper_log();
  whisper_context_params context_params = whisper_context_default_params();
  // The model runs on the processor only. Token-level timestamps stay off, though their work
  // memory is still sized.
  context_params.use_gpu = false;
  // The library's own tools run with flash attention: the encoder takes about
  // a quarter less time with it on this kind of processor.
  context_params.flash_attn = true;
  context_params.dtw_token_timestamps = false;
  context_params.dtw_mem_size = kDtwMemorySize;

  auto loaded = std::make_unique<Loaded>();
  first_library_error.clear();
  try {
    loaded->context.reset(whisper_init_from_file_with_params_no_state(model_path.c_str(), context_params),
                          ContextFree{});
  } catch (const std::exception& error) {
    return fail(AppError::general(std::string("Failed to load Whisper model: ") + error.what()));
  }
  if (!loaded->context) {
    return fail(
        AppError::general("Failed to load Whisper model: " + library_reason("the file is not a Whisper model")));
  }

  // A failed state fails the whole load, and the context is freed along with `loaded`.
  CORVANE_TRY(state, new_state(loaded->context.get()));
  loaded->state = std::move(state);
  return WhisperModel(std::move(loaded));
}

Result<WhisperModel> WhisperModel::share() const {
  // The new model shares this one's context, which stays alive until its last sharer is gone, and
  // gets a fresh state of its own.
  auto loaded = std::make_unique<Loaded>();
  loaded->context = loaded_->context;
  CORVANE_TRY(state, new_state(loaded->context.get()));
  loaded->state = std::move(state);
  return WhisperModel(std::move(loaded));
}

Result<std::vector<RawSegment>> WhisperModel::run(std::span<const float> samples, const WhisperRun& options,
                                                  const WhisperHooks& hooks) {
  // It carries the input length that forced_sequence needs. params point into it and into options,
  // both of which outlive the call.
  HookState hook_state{hooks, samples.size()};
  whisper_full_params params = full_params(options.language, options.detect_speaker_turns, hook_state);
  if (!options.prompt.empty()) params.initial_prompt = options.prompt.c_str();
  // With no temperature increment, a window gets no further attempts at a higher temperature.
  if (options.single_attempt) params.temperature_inc = 0.0f;
  // This shortens the encoder's window to the input plus one second.
  if (options.fit_window) params.audio_ctx = fitted_window(loaded_->context.get(), samples.size());

  // whisper.cpp refuses an empty input (it has nothing to detect a
  // language in); a recording too short to hold any sample has no speech.
  if (samples.empty()) return std::vector<RawSegment>();
  // The library takes the sample count as an int.
  if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(AppError::general("Whisper inference failed: the recording is too long"));
  }
  first_library_error.clear();
  int status = 0;
  try {
    status = whisper_full_with_state(loaded_->context.get(), loaded_->state.get(), params, samples.data(),
                                     static_cast<int>(samples.size()));
  } catch (const std::exception& error) {
    return fail(AppError::general(std::string("Whisper inference failed: ") + error.what()));
  }
  // A stop wins over the status, so even a run that finished reports kStoppedText if a stop was
  // asked for.
  if (stop_requested(&hook_state)) return fail(AppError::general(std::string(kStoppedText)));
  if (status != 0) {
    return fail(
        AppError::general("Whisper inference failed: " + library_reason("error code " + std::to_string(status))));
  }
  return read_segments(loaded_->state.get());
}

void route_whisper_log() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}

Result<std::vector<Segment>> transcribe(const std::string& model_path, std::span<const float> samples,
                                        const std::optional<std::string>& language, const VoiceActivity* voice,
                                        const WhisperHooks& hooks) {
  if (!util::is_valid_utf8(model_path)) return fail(AppError::general("Invalid model path"));
  route_whisper_log();
  // Without a two-channel timeline, speakers are numbered, so Whisper is asked to mark speaker
  // turns.
  const bool numbered_speakers = !voice || !voice->two_channel;
  if (!voice) {
    CORVANE_TRY(raw, run_whisper(model_path, samples, language, numbered_speakers, hooks));
    return label_segments(raw, nullptr, {});
  }
  // The default padding is 300 ms, and spans within 1000 ms are joined. Spans end no later than
  // the input's length, so the slices below stay inside samples.
  const std::vector<SampleSpan> spans = voiced_spans(*voice, samples.size());
  // With no voiced frame there are no segments, and no model is loaded.
  if (spans.empty()) return std::vector<Segment>();
  std::vector<float> voiced;
  // Whisper hears only these spans back to back, and label_segments maps its times back through
  // the same spans.
  for (const auto& span : spans) voiced.insert(voiced.end(), samples.begin() + span.begin, samples.begin() + span.end);
  CORVANE_TRY(raw, run_whisper(model_path, voiced, language, numbered_speakers, hooks));
  return label_segments(raw, voice, spans);
}

}  // namespace corvane::transcribe
