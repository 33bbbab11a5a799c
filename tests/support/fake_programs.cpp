/*
 * Writes executable sh scripts into one temporary folder. Each script first appends its name and
 * arguments as one line to a log kept in a second folder, then runs its own body. installs()
 * stages such a script outside the folder and returns the cp command that puts it in place.
 * calls() and wait_for_call() read that shared log back.
 */
#include "support/fake_programs.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace corvane::testing {

namespace {

void write_program(const std::filesystem::path& file, const std::string& name, const std::filesystem::path& log,
                   const std::string& script) {
  // A program "brew" run as `brew install x` appends the line "brew install x", because `$*` joins
  // the arguments with spaces.
  std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"" << name << " $*\" >> \"" << log.string() << "\"\n"
                      << script << "\n";
  chmod(file.c_str(), 0755);
}

}  // namespace

void FakePrograms::add(const std::string& name, const std::string& script) {
  write_program(folder_ / name, name, log_dir_ / "calls", script);
}

// The staged copy lives in the log folder, off PATH, until the returned cp line runs.
std::string FakePrograms::installs(const std::string& name) {
  auto staged = log_dir_ / ("staged-" + name);
  write_program(staged, name, log_dir_ / "calls", {});
  return "/bin/cp \"" + staged.string() + "\" \"" + (folder_ / name).string() + "\"";
}

void FakePrograms::remove(const std::string& name) { std::filesystem::remove(folder_ / name); }

std::vector<std::string> FakePrograms::calls() const {
  std::vector<std::string> lines;
  std::ifstream log(log_dir_ / "calls");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// Rereads the whole log every 20 ms and checks it once more before giving up at the deadline.
bool FakePrograms::wait_for_call(const std::string& prefix, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (const auto& call : calls()) {
      if (call.starts_with(prefix)) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace corvane::testing
