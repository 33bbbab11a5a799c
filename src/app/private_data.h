// The data folder holds every recording and transcript, so nothing in it is
// readable by other users of the machine: folders are 0700 and files 0600,
// whatever the umask, and a folder left more open by an older version is
// tightened at start-up.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::app {

// Creates `folder` (and its parents) when missing and makes it 0700; the
// files directly inside lose every permission of the group and of others.
// False with the reason when the folder cannot be made or tightened.
bool make_private_folder(const std::filesystem::path& folder, std::string& reason);

// Creates an empty 0600 file at `path` unless something is already there, so
// a database that SQLite creates afterwards (with its journal and shared
// memory files, which copy its mode) starts private.
bool create_private_file(const std::filesystem::path& path, std::string& reason);

}  // namespace corvane::app
