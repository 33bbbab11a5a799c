// File names for exported meetings that every desktop file system accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::meeting_export {

// "<date> <title>.<extension>": the date part of `created_at`, the title with
// characters that Windows, macOS or Linux refuse (or that would make a path)
// replaced, no trailing dots or spaces, no reserved device name, and at most
// kMaxStemBytes bytes before the extension (cut on a character boundary).
std::string file_name_for(const std::optional<std::string>& title, std::string_view created_at,
                          std::string_view extension);

inline constexpr std::size_t kMaxStemBytes = 120;

}  // namespace corvane::meeting_export
