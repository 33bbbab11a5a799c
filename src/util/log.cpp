// Any thread may log; one mutex keeps records whole.
#include "util/log.h"

#include <fmt/chrono.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "util/redact.h"

namespace corvane::log {

namespace {
std::mutex log_mutex;

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warning: return "WARN";
    case Level::Info: return "INFO";
  }
  return "INFO";
}
}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // Whatever a record quotes (a provider's answer, a path, a setting), no
  // key reaches the log.
  std::string record =
      fmt::format("[{:%FT%TZ} {} {}] {}\n", now, level_name(level), target, util::mask_secrets(message));
  std::lock_guard lock(log_mutex);
  std::fwrite(record.data(), 1, record.size(), stderr);
  std::fflush(stderr);
}

}  // namespace corvane::log
