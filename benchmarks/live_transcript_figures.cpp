// The live transcript's two figures, with a Whisper model of the real size
// and random weights (whisper.cpp spends the same time on either). A random
// model never ends a window by itself, so each would be decoded to the
// token limit, again and again at rising temperatures; the decoder is
// forced instead to the sentence that was spoken (WhisperHooks::forced_text)
// and writes the dozen tokens a trained model writes for it. With the
// vocabulary of a real tokenizer (GPT-2's, from tiktoken's file) the text
// comes out as spoken:
//  1. lag: from the end of a spoken sentence to its draft ("transcript-live"
//     with "draft"), with the writer's blocks posted at the pace of a real
//     recording; the median and the 95th percentile over the sentences; and
//     the same to the final text that replaces it;
//  2. stop to stored: for a recording of `minutes` (30 by default) whose
//     live transcript covers all but its last sentence, the time the stored
//     pass takes: the whole file loaded and cleaned for the speaker
//     timeline, Whisper over the rest.
// Prints one JSON object. Run by tools/measure-live-transcript.sh.
//   corvane-live-transcript-figures [--model tiny-test|base] [--minutes N] [--rounds N]
//                                   [--vocabulary r50k_base.tiktoken]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/call_material.h"
#include "support/temp_dir.h"
#include "support/tiny_whisper_model.h"
#include "support/wav_file.h"
#include "transcribe/live.h"
#include "transcribe/pipeline.h"
#include "util/json.h"
#include "util/single_flight.h"
#include "util/task_pool.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kBlock = kRate / 10;

// A final text's arrival and the end of the audio it accounts for.
struct FinalArrival {
  Clock::time_point at;
  std::size_t until_sample = 0;
};

// The times the sink hears each event.
class TimedEvents final : public protocol::EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (name == "transcript-live" && payload.value("draft", false)) arrivals_.push_back(Clock::now());
    if (name == "transcript-live" && payload.contains("until_ms")) {
      finals_.push_back({Clock::now(), payload["until_ms"].get<std::size_t>() * (kRate / 1000)});
    }
    if (name == "transcript-live-paused") paused_ = true;
  }
  // The drafts'.
  std::vector<Clock::time_point> arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  std::vector<FinalArrival> finals() {
    std::lock_guard lock(mutex_);
    return finals_;
  }
  bool paused() {
    std::lock_guard lock(mutex_);
    return paused_;
  }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
  std::vector<FinalArrival> finals_;
  bool paused_ = false;
};

// The call's sentences taking turns on the two channels, three seconds
// apart, and what each says.
struct SpokenCall {
  testing::TwoSidedCall audio;
  std::vector<std::string> said;  // by sentence, as audio.spoken
};

SpokenCall make_call(std::size_t rounds) {
  const auto& voices = testing::call_voices();
  std::vector<testing::Turn> turns;
  SpokenCall call;
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < voices.local.size(); ++i) {
      turns.push_back({&voices.local[i], false, 3000});
      turns.push_back({&voices.remote[i], true, 3000});
      call.said.push_back(voices.local_lines[i]);
      call.said.push_back(voices.remote_lines[i]);
    }
  }
  call.audio = testing::take_turns(1000, turns);
  return call;
}

// The sentences of the call, played over and over, that sound within
// [begin, end) (16 kHz samples).
std::string said_between(const SpokenCall& call, std::size_t begin, std::size_t end) {
  const std::size_t length = call.audio.near.size();
  std::string text;
  for (std::size_t offset = begin / length * length; offset < end; offset += length) {
    for (std::size_t i = 0; i < call.said.size(); ++i) {
      const auto [from, to] = call.audio.spoken[i];
      if (offset + from < end && offset + to > begin) text += (text.empty() ? "" : " ") + call.said[i];
    }
  }
  return text;
}

// tiktoken's file: one token a line, its bytes in base64 and its id.
std::vector<std::string> read_vocabulary(const std::filesystem::path& path) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> tokens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string encoded;
    std::size_t id = 0;
    if (!(fields >> encoded >> id)) continue;
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (char digit : encoded) {
      const auto value = kDigits.find(digit);
      if (value == std::string_view::npos) break;  // the padding
      bits = bits << 6 | static_cast<std::uint32_t>(value);
      held += 6;
      if (held >= 8) {
        held -= 8;
        bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
      }
    }
    if (tokens.size() <= id) tokens.resize(id + 1);
    tokens[id] = std::move(bytes);
  }
  if (tokens.empty()) throw std::runtime_error("no tokens in " + path.string());
  return tokens;
}

// The load average over the last minute, to read each figure by.
double load_average() {
  std::ifstream in("/proc/loadavg");
  double one_minute = 0;
  in >> one_minute;
  return one_minute;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Posts the call in real time and pairs each sentence's end with the first
// event after it.
Json measure_lag(const std::filesystem::path& model, std::size_t rounds) {
  const auto spoken_call = make_call(rounds);
  const auto& call = spoken_call.audio;
  TimedEvents events;
  auto feed = std::make_shared<util::SampleHandoff>(30 * kRate);
  transcribe::LiveSetup setup{1, model, kRate, true, {}};
  setup.forced_text = [&](transcribe::SampleSpan span) { return said_between(spoken_call, span.begin, span.end); };
  transcribe::LiveTranscriber transcriber(feed, setup, events);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the model loads as the recording starts
  const double load_before = load_average();
  std::vector<Clock::time_point> ends;
  std::vector<std::size_t> end_samples;
  const auto start = Clock::now();
  std::size_t next_end = 0;
  for (std::size_t at = 0; at < call.near.size(); at += kBlock) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / kRate));
    const std::size_t count = std::min(kBlock, call.near.size() - at);
    feed->post(at, std::span(call.near).subspan(at, count), std::span(call.far).subspan(at, count));
    while (next_end < call.spoken.size() && call.spoken[next_end].second <= at + count) {
      ends.push_back(start + std::chrono::microseconds(call.spoken[next_end].second * 1000000 / kRate));
      end_samples.push_back(call.spoken[next_end].second);
      ++next_end;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  feed->close();
  const auto live = transcriber.finish();
  const auto arrivals = events.arrivals();
  const auto finals = events.finals();
  std::vector<double> lags, final_lags;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    auto after = std::ranges::find_if(arrivals, [&](const auto& arrival) { return arrival >= ends[i]; });
    if (after != arrivals.end()) lags.push_back(std::chrono::duration<double>(*after - ends[i]).count());
    auto final =
        std::ranges::find_if(finals, [&](const auto& arrival) { return arrival.until_sample >= end_samples[i]; });
    if (final != finals.end()) final_lags.push_back(std::chrono::duration<double>(final->at - ends[i]).count());
  }
  Json texts = Json::array();
  for (const auto& segment : live.segments) texts.push_back(segment.content);
  return Json{{"sentences", ends.size()},
              {"drafts", arrivals.size()},
              {"fell_behind", events.paused()},
              {"lag_median_s", percentile(lags, 0.5)},
              {"lag_p95_s", percentile(lags, 0.95)},
              {"lag_max_s", percentile(lags, 1.0)},
              {"finals", finals.size()},
              {"sentences_final", final_lags.size()},
              {"final_lag_median_s", percentile(final_lags, 0.5)},
              {"final_lag_p95_s", percentile(final_lags, 0.95)},
              {"load_average", {load_before, load_average()}},
              {"texts", texts}};
}

// A two-channel 48 kHz file of `minutes` made of the call's sentences.
std::filesystem::path write_long_recording(const std::filesystem::path& dir, const testing::TwoSidedCall& call,
                                           std::size_t minutes) {
  const std::size_t frames = minutes * 60 * 48000;
  std::vector<std::int16_t> pcm(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t at = (i / 3) % call.near.size();
    pcm[2 * i] = static_cast<std::int16_t>(call.near[at] * 32767);
    pcm[2 * i + 1] = static_cast<std::int16_t>(call.far[at] * 32767);
  }
  auto path = dir / "long.wav";
  testing::write_wav16(path, 48000, 2, pcm);
  return path;
}

Json measure_stop(const std::filesystem::path& models_dir, std::size_t minutes) {
  testing::TempDir dir;
  const auto call = make_call(1);
  const auto wav = write_long_recording(dir.path(), call.audio, minutes);
  util::TaskPool pool("blocking", 2);
  util::SingleFlight<std::filesystem::path, Status> downloads;
  TimedEvents events;
  transcribe::TranscriptionParts parts{pool, {models_dir, downloads, events}};
  // Live covered all but the last ten seconds, and had heard the language
  // (its first utterance of five seconds or more tells it).
  transcribe::LiveTranscript live;
  live.covered_samples = (minutes * 60 - 10) * kRate;
  live.language = "en";
  transcribe::WhisperHooks hooks;
  hooks.forced_text = [&] { return said_between(call, live.covered_samples, minutes * 60 * kRate); };
  const double load_before = load_average();
  const auto start = Clock::now();
  auto stored = transcribe::transcribe_recording(parts, wav.string(), "base", hooks, &live);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!stored) std::fprintf(stderr, "stored pass failed: %s\n", stored.error().display().c_str());
  Json texts = Json::array();
  if (stored) {
    for (const auto& segment : stored->segments) texts.push_back(segment.content);
  }
  return Json{{"minutes", minutes},
              {"stop_to_stored_s", seconds},
              {"ok", bool(stored)},
              {"load_average", {load_before, load_average()}},
              {"tail_texts", texts}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string model_kind = "base";
  std::size_t minutes = 30;
  std::size_t rounds = 2;
  std::vector<std::string> vocabulary;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--model") model_kind = argv[i + 1];
    if (option == "--minutes") minutes = std::stoul(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoul(argv[i + 1]);
    if (option == "--vocabulary") vocabulary = read_vocabulary(argv[i + 1]);
  }
  testing::TempDir models;
  const auto model = models / "ggml-base.bin";
  testing::write_whisper_model(model, model_kind == "base" ? testing::kBaseShape : testing::kTinyTestShape, 1,
                               vocabulary);
  Json figures{{"model", model_kind}};
  figures["lag"] = measure_lag(model, rounds);
  if (minutes > 0) figures["stop"] = measure_stop(models.path(), minutes);
  std::cout << figures.dump(2) << std::endl;
  return 0;
}
