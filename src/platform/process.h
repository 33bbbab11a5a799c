// Running other programs: always by name with an argument vector, looked up
// on PATH, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace corvane::platform {

struct ProcessOutput {
  int exit_code = -1;  // -1 when the program was ended by a signal
  std::string standard_output;
  std::string standard_error;
  bool succeeded() const { return exit_code == 0; }
};

// Runs `program` with `arguments`, waits for it and returns what it printed.
// Its standard input is /dev/null; it inherits our environment but none of
// our other open files, blocked signals or ignored signals. Fails (with the
// reason as text) only when the program cannot be started, e.g.
// "No such file or directory (os error 2)" when it is not on PATH.
[[nodiscard]] std::expected<ProcessOutput, std::string> run_program(const std::string& program,
                                                                    const std::vector<std::string>& arguments);

// Starts `program` in a session of its own and returns at once; its standard
// streams go to /dev/null and it is not waited for (nor left as a zombie).
[[nodiscard]] std::expected<void, std::string> start_detached(const std::string& program,
                                                              const std::vector<std::string>& arguments);

// Whether an executable named `program` is on PATH.
bool is_on_path(const std::string& program);

}  // namespace corvane::platform
