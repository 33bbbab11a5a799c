#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::platform {

namespace {

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

int open_flags(File::Access access) {
  switch (access) {
    case File::Access::CreateForWriting: return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Access::ReadWrite: return O_RDWR;
    case File::Access::Read: return O_RDONLY;
  }
  return O_RDONLY;
}

}  // namespace

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, Access access,
                                                std::filesystem::perms permissions) {
  int handle = ::open(path.c_str(), open_flags(access) | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (handle < 0) return last_error();
  return File(handle);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(handle_);
}

std::expected<void, std::error_code> File::write_all(std::span<const unsigned char> bytes, std::size_t& unwritten) {
  while (!bytes.empty()) {
    ssize_t written = ::write(handle_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      unwritten = bytes.size();
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  unwritten = 0;
  return {};
}

std::expected<void, std::error_code> File::write_all(std::string_view bytes) {
  std::size_t unwritten = 0;
  return write_all({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, unwritten);
}

std::expected<void, std::error_code> File::write_at(std::span<const unsigned char> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t written = ::pwrite(handle_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::expected<std::size_t, std::error_code> File::read_at(std::span<unsigned char> bytes, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    ssize_t got = ::pread(handle_, bytes.data() + total, bytes.size() - total, static_cast<off_t>(offset + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::expected<std::uint64_t, std::error_code> File::size() const {
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return last_error();
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<void, std::error_code> File::truncate(std::uint64_t size) {
  if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) return last_error();
  return {};
}

std::expected<void, std::error_code> File::sync() {
  if (::fsync(handle_) != 0 && errno != EINVAL) return last_error();
  return {};
}

std::expected<void, std::error_code> File::sync_data() {
  if (::fdatasync(handle_) != 0) return last_error();
  return {};
}

std::expected<void, std::error_code> File::close() {
  if (::close(std::exchange(handle_, -1)) != 0) return last_error();
  return {};
}

File::Lock File::try_lock() {
  if (::flock(handle_, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
  return errno == EWOULDBLOCK ? Lock::HeldElsewhere : Lock::Failed;
}

bool is_locked_elsewhere(const std::filesystem::path& path) {
  auto file = File::open(path, File::Access::Read);
  return file && file->try_lock() == File::Lock::HeldElsewhere;
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace corvane::platform
