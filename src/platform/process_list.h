// The processes running on this machine, read from the system directly
// rather than by starting a listing program every few seconds.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// The short command name of every process, in process id order: what
// `ps -eo comm` prints below its header. Fails (with the reason) only when
// the list cannot be read at all.
std::expected<std::vector<std::string>, std::string> running_process_names();
// The same, read from a process table laid out as the system's own is, at
// `table` (tests make one up).
std::expected<std::vector<std::string>, std::string> running_process_names(const std::filesystem::path& table);

// The parent of process `pid`, or none when it has ended or has no parent.
std::optional<std::int64_t> parent_process_id(std::int64_t pid);

}  // namespace corvane::platform
