// Reads /proc/<pid>/stat of each process: one open and one small read per
// process, on the caller's thread. A process that ends while being read is
// left out, as ps leaves it out.
#include "platform/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace corvane::platform {

namespace {

std::optional<long> process_id(std::string_view folder_name) {
  long id = 0;
  auto [end, error] = std::from_chars(folder_name.data(), folder_name.data() + folder_name.size(), id);
  if (error != std::errc() || end != folder_name.data() + folder_name.size()) return std::nullopt;
  return id;
}

// "<pid> (<comm>) <state> ...": the name may itself hold ") ", so it ends at
// the last closing parenthesis.
std::optional<std::string> name_in_stat(std::string_view stat) {
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return std::string(stat.substr(open + 1, close - open - 1));
}

// Opened relative to the open folder, so one pass reads one folder throughout
// even when `proc` is a link that is replaced meanwhile. A stat line is a few
// hundred bytes; one read takes it whole.
std::optional<std::string> read_stat(int folder, const char* process) {
  std::array<char, 32> path;
  std::snprintf(path.data(), path.size(), "%s/stat", process);
  int fd = ::openat(folder, path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 4096> buffer;
  ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (length <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> read_name(int folder, const char* process) {
  auto stat = read_stat(folder, process);
  return stat ? name_in_stat(*stat) : std::nullopt;
}

// After the name: " <state> <parent id> ...".
std::optional<std::int64_t> parent_in_stat(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 > stat.size()) return std::nullopt;
  auto rest = stat.substr(close + 4);
  std::int64_t parent = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc() || parent <= 0) return std::nullopt;
  return parent;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> running_process_names() { return running_process_names("/proc"); }

std::expected<std::vector<std::string>, std::string> running_process_names(const std::filesystem::path& proc) {
  DIR* folder = ::opendir(proc.c_str());
  if (!folder) return std::unexpected(os_error_text(errno));
  std::vector<std::pair<long, std::string>> processes;
  while (const dirent* entry = ::readdir(folder)) {
    auto id = process_id(entry->d_name);
    if (!id) continue;
    if (auto name = read_name(::dirfd(folder), entry->d_name)) processes.emplace_back(*id, std::move(*name));
  }
  ::closedir(folder);
  std::sort(processes.begin(), processes.end());
  std::vector<std::string> names;
  names.reserve(processes.size());
  for (auto& process : processes) names.push_back(std::move(process.second));
  return names;
}

std::optional<std::int64_t> parent_process_id(std::int64_t pid) {
  int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return std::nullopt;
  auto stat = read_stat(folder, std::to_string(pid).c_str());
  ::close(folder);
  return stat ? parent_in_stat(*stat) : std::nullopt;
}

}  // namespace corvane::platform
