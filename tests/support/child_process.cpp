/*
 * Starts a program with fork and exec, its output sent to a temporary file and, on request, a pipe
 * on descriptor 3. The recorded exit status decides whether the destructor must still kill and
 * reap the child. wait_exit polls without blocking; running, output, wait_for_output and
 * read_fd3_line build on polling too.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, Options options) {
  char output_template[] = "/tmp/corvane-child-output-XXXXXX";
  int output_fd = mkstemp(output_template);
  if (output_fd < 0) throw std::runtime_error("mkstemp failed");
  output_path_ = output_template;
  int pipe_fds[2] = {-1, -1};
  if (options.pipe_on_fd3 && pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");

  // argv is built before fork, so the child only points into strings that are already there.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // The child gets its own process group.
    setpgid(0, 0);
    // Gone with the test process, even when it dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(output_fd, 1);
    dup2(output_fd, 2);
    if (options.pipe_on_fd3) {
      dup2(pipe_fds[1], 3);
      close(pipe_fds[0]);
    }
    // Descriptors 4 to 255 are closed so the program inherits nothing beyond stdin, stdout, stderr
    // and the optional pipe.
    for (int fd = 4; fd < 256; ++fd) close(fd);
    for (const auto& [name, value] : options.env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    execvp(program.c_str(), argv.data());
    // 127 reports that the program could not be started.
    _exit(127);
  }
  close(output_fd);
  if (options.pipe_on_fd3) {
    // The parent drops its write end; otherwise read_fd3_line would never see end of file after
    // the child closes its copy.
    close(pipe_fds[1]);
    fd3_ = pipe_fds[0];
  }
}

ChildProcess::~ChildProcess() {
  // Only an unreaped child is killed, and waitpid reaps it.
  if (!exit_status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd3_ >= 0) close(fd3_);
  std::filesystem::remove(output_path_);
}

void ChildProcess::signal(int signal_number) const { kill(pid_, signal_number); }

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!exit_status_) {
    int status = 0;
    // Only an end counts: a child held by ptrace (support/stuck_thread.h)
    // also reports its stops here.
    if (waitpid(pid_, &status, WNOHANG) == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
      // e.g. death by SIGKILL (9) is recorded as 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_status_;
}

// A zero time-out makes one non-blocking check.
bool ChildProcess::running() { return !wait_exit(std::chrono::milliseconds(0)); }

std::string ChildProcess::output() const {
  std::ifstream file(output_path_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = Clock::now() + timeout;
  while (output().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<std::string> ChildProcess::read_fd3_line(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string line;
  while (Clock::now() < deadline) {
    pollfd descriptor{fd3_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(&descriptor, 1, static_cast<int>(std::max<long>(left, 0))) <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing past the newline is consumed; end of file or an error yields
    // nullopt, and a partial line is dropped on time-out.
    if (read(fd3_, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

}  // namespace corvane::testing
