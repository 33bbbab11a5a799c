/*
 * Checks the WAV encoder by writing real files in a temporary folder and reading them back. create
 * puts a 44-byte header on disk at once, write_f32_samples converts floats to 16-bit PCM and
 * appends them, and finalize or dropping the encoder patches the RIFF and data sizes. The tests
 * also cover failure texts, cut frames, a failed write under a file-size limit, and sizes too
 * large for the 32-bit header fields.
 */
#include "audio/encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace corvane::audio {
namespace {

using testing::read_wav;
using testing::TempDir;

// The expected bytes are a complete 44-byte header with an empty data chunk, and finalize alone
// must produce exactly them.
TEST(WavEncoder, FileWithoutSamplesIsTheBareCanonicalHeader) {
  TempDir dir;
  auto encoder = WavEncoder::create(dir / "a.wav", 48000, 2);
  ASSERT_TRUE(encoder) << encoder.error();
  ASSERT_TRUE(encoder->finalize());
  const std::string expected(
      "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0data\0\0\0\0", 44);
  EXPECT_EQ(testing::file_bytes(dir / "a.wav"), expected);
}

// Read before finalize: the header is already there, but both size fields stay 0 until finalize or
// destruction writes them.
TEST(WavEncoder, HeaderIsOnDiskWithZeroSizesWhileRecording) {
  TempDir dir;
  auto encoder = WavEncoder::create(dir / "a.wav", 16000, 1);
  ASSERT_TRUE(encoder);
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->riff_size, 0u);
  EXPECT_EQ(wav->data_size, 0u);
  EXPECT_EQ(wav->sample_rate, 16000u);
  EXPECT_EQ(wav->channels, 1);
}

// 96000 floats in stereo are 48000 frames, one second; at 2 bytes a sample that is 192000 data
// bytes, RIFF size 192000 + 36 and file size 192000 + 44. The last sample, 0.25 × 32767 = 8191.75,
// truncates to 8191.
TEST(WavEncoder, OneSecondOfStereoAt48kHz) {
  TempDir dir;
  auto encoder = WavEncoder::create(dir / "a.wav", 48000, 2);
  ASSERT_TRUE(encoder);
  std::vector<float> second(96000, 0.25f);
  ASSERT_TRUE(encoder->write_f32_samples(second));
  ASSERT_TRUE(encoder->finalize());
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->data_size, 192000u);
  EXPECT_EQ(wav->riff_size, 192036u);
  EXPECT_EQ(wav->byte_rate, 192000u);
  EXPECT_EQ(wav->block_align, 4);
  EXPECT_EQ(wav->file_size, 192044u);
  EXPECT_EQ(wav->samples[95999], 8191);
}

// Inputs clamp to ±1 before scaling by 32767, so -1.5 gives -32767, never -32768; truncation
// toward zero turns 16383.5 into 16383 and -0.00001 into 0; NaN gives 0.
TEST(WavEncoder, ConvertsByClampingScalingAndTruncating) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const Case cases[] = {{1.5f, 32767},  {-1.5f, -32767},
                        {1.0f, 32767},  {-1.0f, -32767},
                        {0.5f, 16383},  {-0.5f, -16383},
                        {0.0f, 0},      {std::nanf(""), 0},
                        {-0.00001f, 0}, {std::numeric_limits<float>::infinity(), 32767}};
  for (const auto& c : cases) EXPECT_EQ(pcm16_from_float(c.in), c.out) << c.in;

  TempDir dir;
  auto encoder = WavEncoder::create(dir / "a.wav", 8000, 1);
  std::vector<float> samples;
  for (const auto& c : cases) samples.push_back(c.in);
  ASSERT_TRUE(encoder->write_f32_samples(samples));
  ASSERT_TRUE(encoder->finalize());
  auto wav = read_wav(dir / "a.wav");
  ASSERT_EQ(wav->samples.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wav->samples[i], cases[i].out) << i;
}

// The 100000-byte file is cut to the bare header, so create truncates rather than writing over the
// start.
TEST(WavEncoder, ReplacesAnExistingFile) {
  TempDir dir;
  std::ofstream(dir / "a.wav") << std::string(100000, 'x');
  auto encoder = WavEncoder::create(dir / "a.wav", 16000, 1);
  ASSERT_TRUE(encoder);
  ASSERT_TRUE(encoder->finalize());
  EXPECT_EQ(std::filesystem::file_size(dir / "a.wav"), 44u);
}

TEST(WavEncoder, MissingFolderFailsWithTheSystemText) {
  TempDir dir;
  auto encoder = WavEncoder::create(dir / "missing/a.wav", 16000, 1);
  ASSERT_FALSE(encoder);
  EXPECT_EQ(encoder.error(), "Failed to create WAV file: No such file or directory (os error 2)");
}

// Three samples in stereo are one and a half frames: finalize reports an error yet still writes
// data size 6 and RIFF size 6 + 36 = 42.
TEST(WavEncoder, UnfinishedFrameFailsFinalisationButSizesAreWritten) {
  TempDir dir;
  auto encoder = WavEncoder::create(dir / "a.wav", 16000, 2);
  ASSERT_TRUE(encoder->write_f32_samples(std::vector<float>{0.1f, 0.2f, 0.3f}));
  auto finalized = encoder->finalize();
  ASSERT_FALSE(finalized);
  EXPECT_TRUE(finalized.error().starts_with("Failed to finalize WAV: ")) << finalized.error();
  auto wav = read_wav(dir / "a.wav");
  EXPECT_EQ(wav->data_size, 6u);
  EXPECT_EQ(wav->riff_size, 42u);
}

// The encoder is destroyed unfinalized; 5000 mono samples are 10000 bytes, and the header still
// gets both sizes.
TEST(WavEncoder, DroppedWithoutFinalisationStillPatchesTheSizes) {
  TempDir dir;
  {
    auto encoder = WavEncoder::create(dir / "a.wav", 16000, 1);
    // More than the write buffer holds, so part is flushed before the drop.
    ASSERT_TRUE(encoder->write_f32_samples(std::vector<float>(5000, 0.5f)));
  }
  auto wav = read_wav(dir / "a.wav");
  EXPECT_EQ(wav->data_size, 10000u);
  EXPECT_EQ(wav->riff_size, 10036u);
  EXPECT_EQ(wav->samples.size(), 5000u);
}

// Lets this process write files only up to `bytes`; writes beyond fail with
// EFBIG (instead of the default SIGXFSZ) until the limit is lifted again.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    // Copying the current limits keeps the hard limit unchanged; only the soft limit drops, so the
    // destructor can raise it back.
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
};

// The limit admits the header plus 9192 data bytes while 20000 mono samples need 40000, so the
// write fails part way and the sizes must count only the 9192.
TEST(WavEncoder, AfterAFailedWriteTheSizesCountOnlyWhatReachedTheFile) {
  TempDir dir;
  {
    FileSizeLimit limit(44 + 8192 + 1000);
    auto encoder = WavEncoder::create(dir / "a.wav", 16000, 1);
    ASSERT_TRUE(encoder);
    auto written = encoder->write_f32_samples(std::vector<float>(20000, 0.5f));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Failed to write sample: ")) << written.error();
  }
  // The encoder is destroyed before the limit is lifted; its size patch rewrites bytes already
  // inside the file, so it is not stopped by the limit.
  auto wav = read_wav(dir / "a.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->file_size, 44u + 8192 + 1000);
  EXPECT_EQ(wav->data_size, 8192u + 1000);
  EXPECT_EQ(wav->riff_size, wav->data_size + 36);
}

}  // namespace
}  // namespace corvane::audio

namespace corvane::audio {
namespace {

// The declared size is the largest multiple of channels × 2 that is at most the data bytes and
// keeps data + 36 within 32 bits: for stereo the largest multiple of 4 not above UINT32_MAX - 36
// is UINT32_MAX - 39, for mono the largest even one is UINT32_MAX - 37.
TEST(WavEncoder, SizesBeyondWhatTheHeaderHoldsStateTheLargestWholeFrames) {
  struct Case {
    std::uint64_t data_bytes;
    std::uint16_t channels;
    std::uint32_t declared;
  };
  const Case cases[] = {
      {0, 2, 0},
      {192000, 2, 192000},
      {UINT32_MAX - 39, 2, UINT32_MAX - 39},  // the largest stereo size that fits
      {UINT32_MAX - 35, 2, UINT32_MAX - 39},  // fits as a number, but RIFF size would not
      {5ull << 30, 2, UINT32_MAX - 39},       // 5 GiB
      {5ull << 30, 1, UINT32_MAX - 37},
  };
  for (const auto& c : cases) {
    std::uint32_t declared = declared_data_size(c.data_bytes, c.channels);
    EXPECT_EQ(declared, c.declared) << c.data_bytes << " bytes, " << c.channels << " channels";
    EXPECT_EQ(declared % (c.channels * 2u), 0u);
    EXPECT_LE(std::uint64_t(declared) + 36, UINT32_MAX);
  }
}

}  // namespace
}  // namespace corvane::audio
