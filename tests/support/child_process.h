// A program started by a test, ended (SIGKILL) when the test lets go of it
// unless it has already exited. Its standard output and error go to one file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

class ChildProcess {
 public:
  struct Options {
    // Added to (or, with an empty value, removed from) the test's environment.
    std::map<std::string, std::string> env;
    // When set, the child gets the write end of a pipe as file descriptor 3,
    // and read_fd3_line() reads what it writes there.
    bool pipe_on_fd3 = false;
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int signal_number) const;
  // The exit status (128 + signal when killed), or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::string output() const;
  // Waits until the output contains `text`.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
  std::optional<std::string> read_fd3_line(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int fd3_ = -1;
  std::optional<int> exit_status_;
  std::filesystem::path output_path_;
};

}  // namespace corvane::testing
