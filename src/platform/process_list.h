// The processes running on this machine, read from the system directly
// rather than by starting a listing program every few seconds.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::platform {

// The short command name of every process, in process id order: what
// `ps -eo comm` prints below its header. `proc` is where the process file
// system is mounted. Fails (with the reason) only when the list cannot be
// read at all.
std::expected<std::vector<std::string>, std::string> running_process_names(
    const std::filesystem::path& proc = "/proc");

}  // namespace corvane::platform
