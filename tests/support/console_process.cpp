/*
 * Runs corvane-console behind two pipes, with stderr in a temporary file, and speaks a line-based
 * JSON protocol with it. Output is buffered into whole lines by read_line. reply_line and
 * wait_for_event queue every message they do not want in pending_. next_message serves pending_
 * first, in arrival order, before reading more, so no event read early is lost. The destructor
 * closes input, then kills the child only if no exit status was recorded.
 */
#include "support/console_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

namespace {
using Clock = std::chrono::steady_clock;
}

ConsoleProcess::ConsoleProcess(const std::map<std::string, std::string>& env,
                               std::optional<std::uint64_t> file_size_limit) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  char stderr_template[] = "/tmp/corvane-console-stderr-XXXXXX";
  int err_fd = mkstemp(stderr_template);
  stderr_path_ = stderr_template;

  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(err_fd, 2);
    close(to_child[1]);
    close(from_child[0]);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // Both the soft and hard limits get the same byte count, applied only in the child.
    if (file_size_limit) {
      // Ignored, the signal lets the write fail with EFBIG instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{*file_size_limit, *file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The program path is fixed at build time, and PATH is not searched.
    execl(CORVANE_CONSOLE_PATH, "corvane-console", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  close(err_fd);
  // The parent keeps only the write end of the child's input and the read end of its output.
  in_fd_ = to_child[1];
  out_fd_ = from_child[0];
}

ConsoleProcess::~ConsoleProcess() {
  // Closing input first gives the console end of file on stdin before any kill.
  if (in_fd_ >= 0) close(in_fd_);
  if (exit_status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_fd_);
  std::filesystem::remove(stderr_path_);
}

void ConsoleProcess::send(const std::string& line) {
  std::string data = line + "\n";
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t written = write(in_fd_, cursor, left);
    // A zero or failed write means the console's input is gone; partial writes are resumed until
    // the whole line is sent.
    if (written <= 0) throw std::runtime_error("console input closed");
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::optional<std::string> ConsoleProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // Bytes after the newline stay in buffer_ for the next call.
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd descriptor{out_fd_, POLLIN, 0};
    if (poll(&descriptor, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    ssize_t got = read(out_fd_, chunk, sizeof chunk);
    // End of output or a read error yields nullopt, the same as a time-out.
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<Json> ConsoleProcess::next_message(std::chrono::milliseconds timeout) {
  if (!pending_.empty()) {
    Json message = pending_.front();
    pending_.erase(pending_.begin());
    return message;
  }
  auto line = read_line(timeout);
  if (!line) return std::nullopt;
  return Json::parse(*line);
}

Json ConsoleProcess::call(int id, const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
  return Json::parse(reply_line(id, cmd, args, timeout));
}

std::string ConsoleProcess::reply_line(int id, const std::string& cmd, const Json& args,
                                       std::chrono::milliseconds timeout) {
  send(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) break;
    Json message = Json::parse(*line);
    // Only a message whose id equals the request's counts as the reply; everything else is queued
    // for later calls.
    if (message.contains("id") && message["id"] == id) return *line;
    pending_.push_back(message);
  }
  // The console's stderr is appended to explain a missing reply.
  throw std::runtime_error("no reply to " + cmd + "; stderr: " + stderr_text());
}

std::optional<Json> ConsoleProcess::wait_for_event(const std::string& name, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Messages queued by earlier calls are searched first, so an event that arrived during a call is
  // still found.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->contains("event") && (*it)["event"] == name) {
      Json event = *it;
      pending_.erase(it);
      return event;
    }
  }
  while (Clock::now() < deadline) {
    auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) return std::nullopt;
    Json message = Json::parse(*line);
    if (message.contains("event") && message["event"] == name) return message;
    pending_.push_back(message);
  }
  return std::nullopt;
}

void ConsoleProcess::close_input() {
  // The console sees end of file on its input; the destructor skips the close once in_fd_ is -1.
  close(in_fd_);
  in_fd_ = -1;
}

void ConsoleProcess::signal(int signal_number) { kill(pid_, signal_number); }

int ConsoleProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Recording the status keeps the destructor from killing an already ended child.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

std::string ConsoleProcess::stderr_text() const {
  std::ifstream file(stderr_path_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace corvane::testing
