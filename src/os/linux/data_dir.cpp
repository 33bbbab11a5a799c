#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvane::platform {

std::expected<std::filesystem::path, std::string> resolve_data_dir() {
  // Relative values are invalid by the XDG rules and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

namespace {

// A process that was just asked to quit may still be finishing a recording;
// one started right after it waits that long for the folder.
constexpr std::chrono::seconds kLockPatience{3};

}  // namespace

// The open lock file; closing it lets the lock go.
struct DataDirLock::Held {
  int fd;
  explicit Held(int descriptor) : fd(descriptor) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::close(fd); }
};

DataDirLock::DataDirLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
DataDirLock::DataDirLock(DataDirLock&& other) noexcept = default;
DataDirLock::~DataDirLock() = default;

std::expected<DataDirLock, std::string> lock_data_dir(const std::filesystem::path& data_dir) {
  auto path = data_dir / "corvane.lock";
  // Close-on-exec: a program this process starts must not keep the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return std::unexpected("another Corvane process is using the data folder " + data_dir.string());
    }
    return std::unexpected("cannot lock " + path.string() + ": " + std::strerror(error));
  }
  return DataDirLock(std::make_unique<DataDirLock::Held>(fd));
}

}  // namespace corvane::platform
