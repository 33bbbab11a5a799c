// A scratch folder removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file (empty when it cannot be read).
std::string file_bytes(const std::filesystem::path& path);

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  const char* name_;
  bool had_value_;
  std::string old_value_;
};

}  // namespace corvane::testing
