// The WAV reader and the loader that turns a recording into 16 kHz mono, on
// any file: they read it or fail with a reason, and never size memory by what
// a header claims beyond what the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transcribe/resample.h"
#include "transcribe/wav_reader.h"

namespace {

// The input as a file, without touching the disk.
std::string as_file(const std::uint8_t* data, std::size_t size) {
  static int fd = memfd_create("fuzz.wav", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = as_file(data, size);
  if (auto reader = corvane::transcribe::WavReader::open(path)) {
    std::vector<float> block(4096);
    while (reader->samples_left() > 0) {
      auto got = reader->read(block);
      if (!got || *got == 0) break;
    }
  }
  (void)corvane::transcribe::load_and_resample_with_energy(path);
  return 0;
}
