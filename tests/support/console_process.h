// Runs corvane-console as a child process for black-box tests: requests go
// to its standard input, replies and events are read line by line from its
// standard output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace corvane::testing {

class ConsoleProcess {
 public:
  // `env` adds to (or, with an empty value, removes from) the test's
  // environment. `file_size_limit` caps every file the console writes (in
  // bytes): a write beyond it fails as on a full disk.
  explicit ConsoleProcess(const std::map<std::string, std::string>& env,
                          std::optional<std::uint64_t> file_size_limit = std::nullopt);
  ~ConsoleProcess();

  void send(const std::string& line);
  // Sends {"id":id,"cmd":cmd,"args":args} and returns the reply with that id;
  // events and other replies read meanwhile are kept for next_event().
  Json call(int id, const std::string& cmd, const Json& args = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same, with the reply's line as the console wrote it.
  std::string reply_line(int id, const std::string& cmd, const Json& args = Json::object(),
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next line of output, parsed; nullopt on time-out or end of output.
  std::optional<Json> next_message(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next event with this name (others are skipped).
  std::optional<Json> wait_for_event(const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void close_input();
  void signal(int signal_number);
  // Waits for the process to end; its exit status, or -1 on time-out.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  pid_t pid() const { return pid_; }
  std::string stderr_text() const;

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::filesystem::path stderr_path_;
  std::string buffer_;
  std::vector<Json> pending_;
  int exit_status_ = -1;
};

}  // namespace corvane::testing
