// The free space of the disk a recording is written to. The database lives
// in the same data folder, so a disk that fills ends not only the recording
// but the database's note of its end; the recording therefore stops while
// there is still room for that note, warns well before, and does not start
// without it. Runs on the writer thread (DiskWatch) or the starting command's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace corvane::audio {

// Kept free for the database to record a recording's end (its WAL grows by a
// few pages) and for whatever else the app writes meanwhile.
inline constexpr std::uint64_t kDatabaseReserveBytes = std::uint64_t{4} * 1024 * 1024;

// The bytes free for this user on the disk of `folder`; none when the
// system does not say.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);

class DiskWatch {
 public:
  enum class Verdict { Fine, Low, Exhausted };

  // `bytes_per_second`: what the recording writes. `on_low` runs once, when
  // less than an hour of it still fits.
  DiskWatch(std::filesystem::path folder, std::uint64_t bytes_per_second, std::function<void()> on_low);

  // Looks at the disk at most once a second; Exhausted once only the
  // database's reserve is left.
  Verdict check();

 private:
  std::filesystem::path folder_;
  std::uint64_t bytes_per_second_;
  std::function<void()> on_low_;
  bool warned_ = false;
  std::chrono::steady_clock::time_point next_look_{};
};

}  // namespace corvane::audio
