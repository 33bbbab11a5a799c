// Used by one thread at a time (the detection loop owns its lookup).
#include "system/program_lookup.h"

#include <cstdlib>

#include "platform/process.h"

namespace corvane::system {

bool ProgramLookup::available(const std::string& program) {
  const char* value = std::getenv("PATH");
  std::optional<std::string> path = value ? std::optional<std::string>(value) : std::nullopt;
  if (!looked_up_ || path != path_) {
    found_.clear();
    path_ = std::move(path);
    looked_up_ = true;
  }
  if (auto known = found_.find(program); known != found_.end()) return known->second;
  bool found = platform::is_on_path(program);
  found_.emplace(program, found);
  return found;
}

}  // namespace corvane::system
