// Where the user wants a file saved, asked through the desktop's own save
// dialog. Behind this interface so the core stays free of any toolkit; the
// desktop app attaches the shell's implementation to the App. Any thread
// may call it: the implementation carries the question over to the window system's thread and
// waits for the user.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // The chosen path, nullopt when the user cancelled, or the window system's
  // error text.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> choose(std::string_view suggested_name) = 0;
};

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so the file is never seen half written; then flushes
// the folder, so the rename survives a crash too. A new file is readable by
// its owner only; one that replaces another keeps that one's permissions. On
// failure, the reason; the temporary file is removed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace corvane::platform
