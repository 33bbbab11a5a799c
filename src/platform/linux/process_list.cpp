// Reads /proc/<pid>/stat of each process: one small read per process, on the
// caller's thread. A process that ends while being read is left out, as ps
// leaves it out.
#include "platform/process_list.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace corvane::platform {

namespace {

std::optional<long> process_id(const std::string& folder_name) {
  long id = 0;
  auto [end, error] = std::from_chars(folder_name.data(), folder_name.data() + folder_name.size(), id);
  if (error != std::errc() || end != folder_name.data() + folder_name.size()) return std::nullopt;
  return id;
}

// "<pid> (<comm>) <state> ...": the name may itself hold ") ", so it ends at
// the last closing parenthesis.
std::optional<std::string> name_in_stat(const std::string& stat) {
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  return stat.substr(open + 1, close - open - 1);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> running_process_names(const std::filesystem::path& proc) {
  std::error_code error;
  // Resolved once, so that one pass reads one folder throughout even when
  // `proc` is a link that is replaced meanwhile.
  auto folder = std::filesystem::canonical(proc, error);
  if (error) return std::unexpected(error.message());
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::unexpected(error.message());
  std::vector<std::pair<long, std::string>> processes;
  for (const auto& entry : entries) {
    auto id = process_id(entry.path().filename().string());
    if (!id) continue;
    auto stat = read_small_file(entry.path() / "stat");
    if (!stat) continue;
    if (auto name = name_in_stat(*stat)) processes.emplace_back(*id, std::move(*name));
  }
  std::sort(processes.begin(), processes.end());
  std::vector<std::string> names;
  names.reserve(processes.size());
  for (auto& process : processes) names.push_back(std::move(process.second));
  return names;
}

}  // namespace corvane::platform
