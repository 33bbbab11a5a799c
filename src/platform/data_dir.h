// Where the application keeps its data: $XDG_DATA_HOME/app.corvane.desktop,
// or ~/.local/share/app.corvane.desktop when XDG_DATA_HOME is unset.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane::platform {

inline constexpr const char* kAppIdentifier = "app.corvane.desktop";

// On failure, the reason as text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_data_dir();

// This process's ownership of a data folder: an advisory lock on the file
// "corvane.lock" in it, held until the object goes or the process ends. Two
// processes working on one folder would each take the other's recording or
// transcription for one that died with its process.
class DataDirLock {
 public:
  // The operating system's hold on the lock file, defined on its side.
  struct Held;
  explicit DataDirLock(std::unique_ptr<Held> held);
  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&&) = delete;
  DataDirLock(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  std::unique_ptr<Held> held_;
};

// Takes the folder's lock, waiting a few seconds for a process that is
// quitting. When another process still holds it:
// "another Corvane process is using the data folder " + the folder.
std::expected<DataDirLock, std::string> lock_data_dir(const std::filesystem::path& data_dir);

}  // namespace corvane::platform
