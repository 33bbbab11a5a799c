// The writer side of the capture pipeline without any audio device: the
// sample functions, the queue and writer_loop fed by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "audio/capture.h"
#include "audio/chunk_queue.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane::audio {
namespace {

using corvane::testing::read_wav;
using corvane::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

TEST(ResampleLinear, Table) {
  struct Case {
    std::vector<float> input;
    double ratio;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{}, 2.0, {}},
      {{0.1f, 0.2f, 0.3f}, 1.0, {0.1f, 0.2f, 0.3f}},
      // Upsampling: positions 0, 0.5, 1, 1.5; the last one is past the pair, so it repeats.
      {{0.0f, 1.0f}, 2.0, {0.0f, 0.5f, 1.0f, 1.0f}},
      // 48 kHz to 16 kHz: every third sample.
      {{0, 1, 2, 3, 4, 5}, 1.0 / 3.0, {0, 3}},
      // round(0.3 × 1) = 0: nothing.
      {{0.7f}, 0.3, {}},
      // round half away from zero: 2.5 → 3 samples.
      {{0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 0.5, {0.0f, 2.0f, 4.0f}},
      // 44.1 kHz to 48 kHz keeps the ends and interpolates between.
      {{0.0f, 1.0f}, 48000.0 / 44100.0, {0.0f, 0.91875f}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(resample_linear(c.input, c.ratio), Pointwise(FloatNear(1e-5f), c.expected)) << "ratio " << c.ratio;
  }
}

TEST(ResampleLinear, EveryChunkBecomesRatioTimesItsLength) {
  std::vector<float> chunk(441, 0.5f);
  EXPECT_EQ(resample_linear(chunk, 48000.0 / 44100.0).size(), 480u);
  EXPECT_EQ(resample_linear(std::vector<float>(480), 16000.0 / 48000.0).size(), 160u);
  EXPECT_EQ(resample_linear(std::vector<float>(1), 16000.0 / 48000.0).size(), 0u);
}

TEST(InterleaveStereo, Table) {
  EXPECT_THAT(interleave_stereo(std::vector<float>{1, 2}, std::vector<float>{-1, -2}), ElementsAre(1, -1, 2, -2));
  EXPECT_THAT(interleave_stereo(std::vector<float>{1, 2, 3}, std::vector<float>{-1}), ElementsAre(1, -1));
  EXPECT_THAT(interleave_stereo(std::vector<float>{}, std::vector<float>{5, 6}), ElementsAre());
}

TEST(PadSilentSide, Table) {
  struct Case {
    std::size_t mic, system, max_lead;
    bool padded;
    std::size_t mic_after, system_after;
  };
  const Case cases[] = {
      {10, 10, 3, false, 10, 10},  {13, 10, 3, false, 13, 10},  // at the limit: a live stream that lags a little
      {14, 10, 3, true, 14, 14},                                // the system side fell silent
      {10, 14, 3, true, 14, 14},                                // the microphone fell silent
      {0, 100, 3, true, 100, 100},                              // a side that never started
      {0, 0, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<float> mic(c.mic, 0.5f);
    std::vector<float> system(c.system, -0.5f);
    EXPECT_EQ(pad_silent_side(mic, system, c.max_lead), c.padded) << c.mic << " " << c.system;
    EXPECT_EQ(mic.size(), c.mic_after);
    EXPECT_EQ(system.size(), c.system_after);
    // What was there stays; only silence is added.
    EXPECT_EQ(std::count(mic.begin(), mic.end(), 0.5f), static_cast<std::ptrdiff_t>(c.mic));
    EXPECT_EQ(std::count(system.begin(), system.end(), -0.5f), static_cast<std::ptrdiff_t>(c.system));
  }
}

TEST(MixToMono, AveragesFramesAndDividesATrailingPartialFrameByTheChannelCount) {
  std::vector<float> mono(3);
  mix_to_mono(std::vector<float>{1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f}, 2, mono);
  EXPECT_THAT(mono, ElementsAre(0.5f, 0.5f, 0.0f));
  std::vector<float> three(2);
  mix_to_mono(std::vector<float>{0.3f, 0.3f, 0.3f, 0.9f}, 3, three);
  EXPECT_THAT(three, Pointwise(FloatNear(1e-6f), std::vector<float>{0.3f, 0.3f}));
}

ChunkPtr chunk_of(bool is_system, const std::vector<float>& samples, std::int64_t first_sample_ns = 0) {
  ChunkPtr chunk = AudioChunk::make(is_system, samples.size(), first_sample_ns);
  std::copy(samples.begin(), samples.end(), chunk->samples().begin());
  return chunk;
}

TEST(ChunkQueue, ManySendersOneReceiverKeepsEachSendersOrderAndClosesWhenTheyAreGone) {
  auto [sender, receiver] = make_chunk_queue();
  constexpr int kPerSender = 20000;
  std::vector<std::thread> senders;
  for (int s = 0; s < 2; ++s) {
    senders.emplace_back([copy = sender, s] {
      for (int i = 0; i < kPerSender; ++i) copy.send(chunk_of(s == 1, {static_cast<float>(i)}));
    });
  }
  { auto gone = std::move(sender); }
  std::vector<float> next(2, 0.0f);
  int received = 0;
  while (true) {
    auto got = receiver.receive(std::chrono::milliseconds(1000));
    if (got.status == ChunkReceiver::Status::Closed) break;
    ASSERT_EQ(got.status, ChunkReceiver::Status::Chunk);
    int side = got.chunk->is_system() ? 1 : 0;
    ASSERT_EQ(got.chunk->samples()[0], next[side]);
    next[side] += 1.0f;
    ++received;
  }
  for (auto& thread : senders) thread.join();
  EXPECT_EQ(received, 2 * kPerSender);
}

TEST(ChunkQueue, WaitsForTheTimeoutWhenNothingComes) {
  auto [sender, receiver] = make_chunk_queue();
  auto start = std::chrono::steady_clock::now();
  auto got = receiver.receive(std::chrono::milliseconds(50));
  EXPECT_EQ(got.status, ChunkReceiver::Status::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(WriterThread, AssigningOverARunningWriterLeavesItToFinishOnItsOwn) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::packaged_task<WriterResult()> task([gate] {
    gate.wait();
    return WriterResult();
  });
  auto result = task.get_future();
  WriterThread running(std::thread(std::move(task)), std::move(result));
  running = WriterThread();
  EXPECT_FALSE(running.joinable());
  release.set_value();
}

// Runs writer_loop on its own thread, as start_capture does.
class Writer {
 public:
  Writer(const std::filesystem::path& path, std::uint16_t channels, bool resample = false, double ratio = 1.0,
         util::SampleHandoff* live_feed = nullptr)
      : queue_(make_chunk_queue()) {
    auto encoder = WavEncoder::create(path, 16000, channels);
    thread_ = std::thread([this, receiver = std::move(queue_.second), encoder = std::move(*encoder), channels, resample,
                           ratio, live_feed]() mutable {
      result_ = writer_loop(std::move(receiver), std::move(encoder), stop, pause, channels == 2, resample, ratio, {},
                            nullptr, live_feed);
    });
  }
  ~Writer() {
    if (thread_.joinable()) finish_by_closing();
  }
  void send(bool is_system, const std::vector<float>& samples, std::int64_t first_sample_ns = 0) {
    sender().send(chunk_of(is_system, samples, first_sample_ns));
  }
  // Ends the way a stop does: flag, then (after the writer's wait) done.
  WriterResult finish_by_stop_flag() {
    stop->store(true);
    thread_.join();
    return result_;
  }
  // Ends the way releasing the streams does: the queue closes.
  WriterResult finish_by_closing() {
    queue_.first.reset();
    thread_.join();
    return result_;
  }
  Flag stop = make_flag();
  Flag pause = make_flag();

 private:
  const ChunkSender& sender() { return *queue_.first; }
  struct Queue {
    explicit Queue(std::pair<ChunkSender, ChunkReceiver> pair)
        : first(std::make_unique<ChunkSender>(pair.first)), second(std::move(pair.second)) {}
    std::unique_ptr<ChunkSender> first;
    ChunkReceiver second;
  } queue_;
  WriterResult result_;
  std::thread thread_;
};

std::vector<std::int16_t> pcm(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  for (float sample : samples) out.push_back(pcm16_from_float(sample));
  return out;
}

TEST(WriterLoop, StereoWritesOnlyMatchedRunsUntilTheEndThenPadsTheMicrophoneTailWithSilence) {
  TempDir dir;
  Writer writer(dir / "a.wav", 2);
  writer.send(false, {0.1f, 0.2f, 0.3f});
  writer.send(true, {-0.1f});
  writer.send(true, {-0.2f});
  writer.send(false, {0.4f});
  ASSERT_TRUE(writer.finish_by_stop_flag());
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_THAT(wav->samples, ElementsAreArray(pcm({0.1f, -0.1f, 0.2f, -0.2f, 0.3f, 0, 0.4f, 0})));
  EXPECT_EQ(wav->data_size, 16u);
}

TEST(WriterLoop, SystemAheadAtTheEndIsPaddedWithSilenceOnTheLeft) {
  TempDir dir;
  Writer writer(dir / "a.wav", 2);
  writer.send(true, {-0.1f, -0.2f, -0.3f});
  writer.send(false, {0.1f});
  ASSERT_TRUE(writer.finish_by_closing());
  auto wav = read_wav(dir / "a.wav");
  EXPECT_THAT(wav->samples, ElementsAreArray(pcm({0.1f, -0.1f, 0, -0.2f, 0, -0.3f})));
}

// A microphone unplugged mid-recording sends nothing more; the computer's
// audio must still reach the file rather than pile up in memory.
TEST(WriterLoop, ASideThatFallsSilentIsPaddedWhileTheFileKeepsGrowing) {
  TempDir dir;
  Writer writer(dir / "a.wav", 2);
  writer.send(false, std::vector<float>(100, 0.25f));
  writer.send(true, std::vector<float>(100, -0.25f));
  for (int second = 0; second < 11; ++second) writer.send(true, std::vector<float>(16000, -0.5f));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::filesystem::file_size(dir / "a.wav") < 44 + 4 * 16000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::filesystem::file_size(dir / "a.wav"), 44u + 4 * 16000) << "the computer's audio was held back";
  ASSERT_TRUE(writer.finish_by_closing());
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->samples.size(), 2u * (100 + 11 * 16000));
  EXPECT_EQ(wav->samples[0], pcm16_from_float(0.25f));
  EXPECT_EQ(wav->samples[2 * 100], 0) << "the silent microphone is padded";
  EXPECT_EQ(wav->samples[2 * 100 + 1], pcm16_from_float(-0.5f));
}

TEST(WriterLoop, ResamplesEachSystemChunkBeforeMatching) {
  TempDir dir;
  Writer writer(dir / "a.wav", 2, /*resample=*/true, 1.0 / 3.0);
  writer.send(true, {0.3f, 0.0f, 0.0f, 0.6f, 0.0f, 0.0f});
  writer.send(false, {0.1f, 0.2f});
  ASSERT_TRUE(writer.finish_by_closing());
  auto wav = read_wav(dir / "a.wav");
  EXPECT_THAT(wav->samples, ElementsAreArray(pcm({0.1f, 0.3f, 0.2f, 0.6f})));
}

TEST(WriterLoop, DiscardsChunksThatArriveWhilePaused) {
  TempDir dir;
  Writer writer(dir / "a.wav", 1);
  writer.send(false, {0.1f});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer.pause->store(true);
  writer.send(false, {0.9f, 0.9f});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer.pause->store(false);
  writer.send(false, {0.2f});
  ASSERT_TRUE(writer.finish_by_stop_flag());
  auto wav = read_wav(dir / "a.wav");
  EXPECT_EQ(wav->channels, 1);
  EXPECT_THAT(wav->samples, ElementsAreArray(pcm({0.1f, 0.2f})));
}

// The live transcript hears what the file gets, frame for frame and at its
// place, and nothing of a pause; only the tail written at the stop is left
// to the stored pass.
TEST(WriterLoop, TheLiveFeedHearsExactlyTheFramesWrittenAndNothingWhilePaused) {
  TempDir dir;
  util::SampleHandoff feed(1 << 20);
  Writer writer(dir / "a.wav", 2, false, 1.0, &feed);
  writer.send(false, {0.1f, 0.2f, 0.3f});
  writer.send(true, {-0.1f, -0.2f});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer.pause->store(true);
  writer.send(false, {0.9f, 0.9f});
  writer.send(true, {0.9f});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer.pause->store(false);
  writer.send(true, {-0.4f, -0.5f});
  writer.send(false, {0.4f, 0.5f});
  ASSERT_TRUE(writer.finish_by_stop_flag());

  std::vector<float> heard;
  std::uint64_t next = 0;
  for (const auto& block : feed.take(std::chrono::milliseconds(0)).blocks) {
    EXPECT_EQ(block.first_frame, next);
    next += block.left.size();
    const auto frames = interleave_stereo(block.left, block.right);
    heard.insert(heard.end(), frames.begin(), frames.end());
  }
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  // The pause wrote the microphone's lead (its third sample) with silence
  // beside it; the paused 0.9s reached neither.
  EXPECT_THAT(pcm(heard), ElementsAreArray(pcm({0.1f, -0.1f, 0.2f, -0.2f, 0.3f, 0, 0.4f, -0.4f, 0.5f, -0.5f})));
  EXPECT_THAT(wav->samples, ElementsAreArray(pcm(heard)));
}

// The file does not depend on the live transcript: the same chunks make the
// same bytes without a hand-off, with one that keeps up, and with one so
// small that nearly every block overflows it.
TEST(WriterLoop, TheFileIsByteForByteTheSameWhateverTheLiveFeedDoes) {
  TempDir dir;
  std::vector<float> mic, system;
  for (int i = 0; i < 4000; ++i) {
    mic.push_back(0.5f * static_cast<float>(std::sin(i * 0.17)));
    system.push_back(0.3f * static_cast<float>(std::cos(i * 0.05)));
  }
  auto record = [&](const std::string& name, util::SampleHandoff* feed) {
    Writer writer(dir / name, 2, false, 1.0, feed);
    for (std::size_t at = 0; at < mic.size(); at += 160) {
      writer.send(false,
                  {mic.begin() + static_cast<std::ptrdiff_t>(at), mic.begin() + static_cast<std::ptrdiff_t>(at + 160)});
      writer.send(true, {system.begin() + static_cast<std::ptrdiff_t>(at),
                         system.begin() + static_cast<std::ptrdiff_t>(at + 160)});
    }
    EXPECT_TRUE(writer.finish_by_stop_flag()) << name;
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  util::SampleHandoff roomy(1 << 20), tiny(200);
  const auto without = record("without.wav", nullptr);
  ASSERT_EQ(without.size(), 44u + 4000 * 4);
  EXPECT_EQ(record("roomy.wav", &roomy), without);
  EXPECT_EQ(record("overflowing.wav", &tiny), without);
  EXPECT_TRUE(tiny.take(std::chrono::milliseconds(0)).overflowed);
}

TEST(WriterLoop, StopFlagDrainsWhatIsStillQueued) {
  TempDir dir;
  Writer writer(dir / "a.wav", 1);
  writer.stop->store(true);
  // Queued after the flag: the writer still takes them at its next time-out.
  for (int i = 0; i < 100; ++i) writer.send(false, std::vector<float>(160, 0.5f));
  ASSERT_TRUE(writer.finish_by_stop_flag());
  EXPECT_EQ(read_wav(dir / "a.wav")->samples.size(), 16000u);
}

// The stream that starts later is padded at its start by the time it was
// late, at the file's 16 kHz (62.5 µs a sample), whichever arrives first.
TEST(WriterLoop, AlignsTheTwoChannelsByTheirFirstSampleTimes) {
  constexpr std::int64_t kSample = 62'500;
  struct Case {
    const char* name;
    std::int64_t mic_start_ns;
    std::int64_t system_start_ns;
    bool system_sent_first;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"system two samples late",
       1'000'000'000,
       1'000'000'000 + 2 * kSample,
       false,
       {0.1f, 0, 0.2f, 0, 0.3f, -0.1f, 0.4f, -0.2f}},
      {"microphone one sample late, system queued first",
       5 * kSample,
       4 * kSample,
       true,
       {0, -0.1f, 0.1f, -0.2f, 0.2f, 0, 0.3f, 0, 0.4f, 0}},
      {"same start", 7 * kSample, 7 * kSample, false, {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, 0, 0.4f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Writer writer(dir / "a.wav", 2);
    if (c.system_sent_first) writer.send(true, {-0.1f, -0.2f}, c.system_start_ns);
    writer.send(false, {0.1f, 0.2f}, c.mic_start_ns);
    if (!c.system_sent_first) writer.send(true, {-0.1f, -0.2f}, c.system_start_ns);
    // Later chunks carry their own times; only the first of each stream counts.
    writer.send(false, {0.3f, 0.4f}, c.mic_start_ns + 1);
    ASSERT_TRUE(writer.finish_by_stop_flag());
    EXPECT_THAT(read_wav(dir / "a.wav")->samples, ElementsAreArray(pcm(c.expected)));
  }
}

}  // namespace
}  // namespace corvane::audio
