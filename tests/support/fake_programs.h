// A folder of small shell-script programs that stand in for tools that are
// absent here (ollama, brew, xdg-open). Every program appends
// "name arg1 arg2 …" to a shared call log.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::testing {

class FakePrograms {
 public:
  // A program that logs its call, then runs `script` (sh); with an empty
  // script it ends with status 0.
  void add(const std::string& name, const std::string& script = {});
  void remove(const std::string& name);
  // A line of sh that installs the logging program `name` when it runs, the
  // way a package manager would.
  std::string installs(const std::string& name);
  // The folder, to be all of PATH.
  std::string path() const { return folder_.path().string(); }
  std::filesystem::path folder() const { return folder_.path(); }

  std::vector<std::string> calls() const;
  // Waits until a call starting with `prefix` is logged (detached programs log
  // a little after they were started); false after `timeout`.
  bool wait_for_call(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  TempDir folder_;
  TempDir log_dir_;
};

}  // namespace corvane::testing
