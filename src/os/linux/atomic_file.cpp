#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/save_dialog.h"

namespace corvane::platform {

namespace {

std::string reason(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// umask() can only be read by changing it, which races with other threads;
// the kernel reports it in /proc instead.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(reason("cannot create a file beside", path));
  // mkstemp makes the file private; a saved document gets the usual permissions.
  ::fchmod(fd, 0666 & ~current_umask());
  bool written = write_all(fd, content) && ::fsync(fd) == 0;
  std::string failure = written ? "" : reason("cannot write", path);
  if (::close(fd) != 0 && written) failure = reason("cannot write", path);
  if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = reason("cannot replace", path);
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  return {};
}

}  // namespace corvane::platform
