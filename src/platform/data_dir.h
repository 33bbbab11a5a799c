// Where the application keeps its data: $XDG_DATA_HOME/app.corvane.desktop,
// or ~/.local/share/app.corvane.desktop when XDG_DATA_HOME is unset.
#pragma once

#include <filesystem>
#include <string>

#include <expected>

namespace corvane::platform {

inline constexpr const char* kAppIdentifier = "app.corvane.desktop";

// On failure, the reason as text.
std::expected<std::filesystem::path, std::string> resolve_data_dir();

}  // namespace corvane::platform
