#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A document that replaces another keeps that one's permissions, which the
// user may have chosen; a new one stays private, as mkstemp made it.
bool keep_replaced_mode(int fd, const std::filesystem::path& path) {
  struct stat replaced {};
  if (::stat(path.c_str(), &replaced) != 0) return errno == ENOENT;
  return ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

// The rename lives in the folder's entries; until they reach the disk a
// crash can bring the old file back.
bool sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::unexpected(reason("cannot create a file beside", path));
  std::string failure;
  if (!keep_replaced_mode(fd, path)) failure = reason("cannot keep the permissions of", path);
  if (failure.empty() && !(write_all(fd, content) && ::fsync(fd) == 0)) failure = reason("cannot write", path);
  if (::close(fd) != 0 && failure.empty()) failure = reason("cannot write", path);
  if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = reason("cannot replace", path);
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    return std::unexpected(failure);
  }
  if (!sync_folder(path.parent_path())) return std::unexpected(reason("cannot flush the folder of", path));
  return {};
}

}  // namespace corvane::platform
