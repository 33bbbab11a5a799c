// Files as the recorder and the model download need them: sequential and
// positioned writes, an advisory lock that tells a live writer from one that
// died, and flushing to the disk. Every failure carries the system's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace corvane::platform {

class File {
 public:
  enum class Access {
    CreateForWriting,  // created, or emptied when it exists
    ReadWrite,         // an existing file
    Read,
  };
  enum class Lock { Taken, HeldElsewhere, Failed };

  // A file it creates gets `permissions`, less the process's umask: by
  // default readable by its owner only, as recordings and models are private.
  [[nodiscard]] static std::expected<File, std::error_code> open(
      const std::filesystem::path& path, Access access,
      std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A closed file.
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ >= 0; }

  // Writes every byte at the current position. On failure `unwritten` is
  // what did not reach the file.
  [[nodiscard]] std::expected<void, std::error_code> write_all(std::span<const unsigned char> bytes,
                                                               std::size_t& unwritten);
  [[nodiscard]] std::expected<void, std::error_code> write_all(std::string_view bytes);
  [[nodiscard]] std::expected<void, std::error_code> write_at(std::span<const unsigned char> bytes,
                                                              std::uint64_t offset);
  // How many bytes were read (fewer only at the end of the file).
  [[nodiscard]] std::expected<std::size_t, std::error_code> read_at(std::span<unsigned char> bytes,
                                                                    std::uint64_t offset);
  [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
  [[nodiscard]] std::expected<void, std::error_code> truncate(std::uint64_t size);
  // Flushes the file's data to the disk; a file that cannot be flushed (a
  // pipe or a device) is not a failure.
  [[nodiscard]] std::expected<void, std::error_code> sync();
  // Flushes the file's data (and the size that reaches it) to the disk; any
  // failure is one.
  [[nodiscard]] std::expected<void, std::error_code> sync_data();
  [[nodiscard]] std::expected<void, std::error_code> close();

  // The file's exclusive advisory lock, without waiting; it is held until the
  // file is closed or the process ends.
  Lock try_lock();

 private:
  explicit File(int handle) : handle_(handle) {}
  int handle_ = -1;
};

// Whether a live process holds the advisory lock of the file at `path`.
bool is_locked_elsewhere(const std::filesystem::path& path);

std::int64_t current_process_id();

}  // namespace corvane::platform
