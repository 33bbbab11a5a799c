// Whether a program can be started, looked up on PATH once and again only
// when PATH changes: a check that runs every few seconds must not search
// the disk, nor try to start a program that is not installed.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace corvane::system {

class ProgramLookup {
 public:
  // Whether `program` is on PATH, as last looked up under this PATH value.
  bool available(const std::string& program);

 private:
  bool looked_up_ = false;
  std::optional<std::string> path_;  // the PATH value the answers are for
  std::map<std::string, bool, std::less<>> found_;
};

}  // namespace corvane::system
