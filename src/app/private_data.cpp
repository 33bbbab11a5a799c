/*
 * Creates folders and files with owner-only access through std::filesystem. Failures are reported
 * as text through the reason out-parameter, not thrown.
 */
#include "app/private_data.h"

#include <system_error>

#include "platform/files.h"

namespace corvane::app {

namespace {

using std::filesystem::perms;

constexpr perms kShared = perms::group_all | perms::others_all;

void remove_shared_permissions(const std::filesystem::path& path, std::error_code& error) {
  auto status = std::filesystem::symlink_status(path, error);
  // Symlinks are skipped, because changing permissions would follow the link to its target.
  if (error || std::filesystem::is_symlink(status)) return;
  if ((status.permissions() & kShared) == perms::none) return;
  std::filesystem::permissions(path, kShared, std::filesystem::perm_options::remove, error);
}

}  // namespace

bool make_private_folder(const std::filesystem::path& folder, std::string& reason) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A non-folder at this path is reported as not_a_directory.
  if (!error && !std::filesystem::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
  if (!error) std::filesystem::permissions(folder, perms::owner_all, std::filesystem::perm_options::replace, error);
  // The loop stops at the first error, including one from a single file's status or permission
  // change, and that error becomes the reason.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) remove_shared_permissions(it->path(), error);
  }
  if (error) reason = error.message();
  return !error;
}

bool create_private_file(const std::filesystem::path& path, std::string& reason) {
  std::error_code error;
  // An existing path of any kind counts as success and is left unchanged.
  if (std::filesystem::exists(path, error)) return true;
  auto created = platform::File::open(path, platform::File::Access::CreateForWriting);
  if (!created) error = created.error();
  if (error) reason = error.message();
  return !error;
}

}  // namespace corvane::app
