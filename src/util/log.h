// A levelled log to standard error. Each record carries the module path it
// comes from, e.g. "corvane::db::connection".
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace corvane::log {

enum class Level { Error, Warning, Info };

void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> pattern, A&&... args) {
  write(Level::Error, target, fmt::format(pattern, std::forward<A>(args)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> pattern, A&&... args) {
  write(Level::Warning, target, fmt::format(pattern, std::forward<A>(args)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> pattern, A&&... args) {
  write(Level::Info, target, fmt::format(pattern, std::forward<A>(args)...));
}

}  // namespace corvane::log
