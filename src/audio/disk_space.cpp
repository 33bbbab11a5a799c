/*
 * Reports free disk space and lets DiskWatch judge it for a running recording: the disk is read at
 * most once a second, the database reserve comes off first, and the low-space callback fires once
 * per watch.
 */
#include "audio/disk_space.h"

#include <system_error>

namespace corvane::audio {

namespace {

constexpr std::chrono::seconds kLookEvery{1};
constexpr std::uint64_t kSecondsWarnedAhead = 3600;

}  // namespace

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  std::error_code error;
  auto space = std::filesystem::space(folder, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(space.available);
}

DiskWatch::DiskWatch(std::filesystem::path folder, std::uint64_t bytes_per_second, std::function<void()> on_low)
    : folder_(std::move(folder)), bytes_per_second_(bytes_per_second), on_low_(std::move(on_low)) {}

DiskWatch::Verdict DiskWatch::check() {
  auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return Verdict::Fine;
  next_look_ = now + kLookEvery;
  auto free = free_bytes(folder_);
  if (!free) return Verdict::Fine;
  if (*free <= kDatabaseReserveBytes) return Verdict::Exhausted;
  // Subtracting cannot wrap, because free already exceeds the reserve; at 192000 bytes a second,
  // an hour needs 691,200,000 bytes beyond the reserve.
  if (*free - kDatabaseReserveBytes >= bytes_per_second_ * kSecondsWarnedAhead) return Verdict::Fine;
  if (!warned_ && on_low_) on_low_();
  warned_ = true;
  return Verdict::Low;
}

}  // namespace corvane::audio
