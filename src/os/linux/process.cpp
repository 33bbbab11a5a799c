// run_program: posix_spawnp with explicit file actions; output is read from
// pipes with poll so that neither stream can fill up and block the child.
// start_detached: two forks and an exec, with nothing but async-signal-safe
// calls between them. Any thread may call these functions; they take no lock
// of ours. Both pass on our environment, less what child_environment.h keeps
// from children.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "os/linux/child_environment.h"
#include "util/error.h"

extern char** environ;

namespace corvane::platform {

namespace {

std::vector<std::string>& names_kept_from_children() {
  static std::vector<std::string> names;
  return names;
}

// Where execvp and posix_spawnp look when PATH is unset.
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

  // Descriptors of ours that lack close-on-exec (from libraries, or from a
  // test harness) must not reach the child: a child holding the write end of
  // someone's pipe keeps that pipe from ever reaching end of file.
  void close_all_above_standard_streams() { posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child starts with no blocked signals and every signal at its default
// action. Without this it would inherit ours: the front ends block SIGINT and
// SIGTERM in every thread (a thread of their own takes them) and ignore
// SIGPIPE, and a server started from here could then not be stopped.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

void drain_pipes(int out_fd, int err_fd, ProcessOutput& output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&output.standard_output, &output.standard_error};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
}

// The files execvp would try for `program`, in its order: the name itself
// when it has a slash, else the name in each folder of PATH (an empty entry
// stands for the current folder).
std::vector<std::string> search_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : kDefaultSearchPath;
  std::vector<std::string> candidates;
  while (true) {
    auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    candidates.push_back(std::string(folder.empty() ? "." : folder) + "/" + program);
    if (colon == std::string_view::npos) return candidates;
    folders.remove_prefix(colon + 1);
  }
}

struct DetachedLaunch {
  std::vector<std::string> candidates;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int report_fd;  // close-on-exec, above the standard streams
};

// The detached child between fork and exec: async-signal-safe calls only.
// It leads a session of its own, starts with no blocked signals and every
// signal at its default action (see SpawnAttributes), reads and writes
// /dev/null, and keeps no other file of ours. When no candidate can be run it
// writes the reason to the report pipe, as execvp would return it.
[[noreturn]] void become_detached_program(const DetachedLaunch& launch) {
  setsid();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) sigaction(number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) dup2(null_fd, stream);
    if (null_fd > STDERR_FILENO) close(null_fd);
  }
  const auto report = static_cast<unsigned>(launch.report_fd);
  if (report > 3) close_range(3, report - 1, 0);
  close_range(report + 1, ~0u, 0);

  int error = ENOENT;
  for (const auto& candidate : launch.candidates) {
    execve(candidate.c_str(), launch.argv.data(), launch.envp.data());
    if (errno == EACCES) {
      error = EACCES;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      break;
    }
  }
  (void)!write(launch.report_fd, &error, sizeof error);
  _exit(127);
}

pid_t wait_for(pid_t pid, int& status) {
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited;
}

}  // namespace

void keep_from_child_processes(std::string name) { names_kept_from_children().push_back(std::move(name)); }

std::vector<char*> child_environment() {
  const auto& kept = names_kept_from_children();
  auto is_kept = [&](std::string_view entry) {
    return std::ranges::any_of(kept, [&](const std::string& name) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
  };
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!is_kept(*entry)) entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

std::expected<ProcessOutput, std::string> run_program(const std::string& program,
                                                      const std::vector<std::string>& arguments) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return std::unexpected(os_error_text(error));
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2);
  actions.close_all_above_standard_streams();
  SpawnAttributes attributes;

  auto argv = argument_vector(program, arguments);
  auto envp = child_environment();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return std::unexpected(os_error_text(spawned));
  }

  ProcessOutput output;
  drain_pipes(out_pipe[0], err_pipe[0], output);
  int status = 0;
  if (wait_for(pid, status) == pid && WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  return output;
}

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return std::unexpected(os_error_text(ENOENT));
  // Everything the forked processes use is made here: after a fork in a
  // threaded process they may only make async-signal-safe calls.
  DetachedLaunch launch{search_candidates(program), argument_vector(program, arguments), child_environment(), -1};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  // The report must not be one of the standard streams the child replaces.
  if (report[1] <= STDERR_FILENO) {
    int moved = fcntl(report[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(report[1]);
    if (moved < 0) {
      int error = errno;
      close(report[0]);
      return std::unexpected(os_error_text(error));
    }
    report[1] = moved;
  }
  launch.report_fd = report[1];

  // The program is started by a short-lived intermediate process, so it is
  // re-parented to init and never becomes our zombie. _Fork, unlike fork,
  // runs no fork handlers and is itself async-signal-safe.
  pid_t intermediate = _Fork();
  if (intermediate < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return std::unexpected(os_error_text(error));
  }
  if (intermediate == 0) {
    pid_t child = _Fork();
    if (child == 0) become_detached_program(launch);
    if (child < 0) {
      int error = errno;
      (void)!write(launch.report_fd, &error, sizeof error);
    }
    _exit(0);
  }
  close(report[1]);
  // The report pipe closes without a word when the program has started (it is
  // close-on-exec); otherwise it carries the reason it could not.
  int failure = 0;
  ssize_t got;
  while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  wait_for(intermediate, status);
  if (got < 0) return std::unexpected("could not start " + program);
  if (got == static_cast<ssize_t>(sizeof failure)) return std::unexpected(os_error_text(failure));
  return {};
}

bool is_on_path(const std::string& program) {
  auto is_executable_file = [](const std::filesystem::path& candidate) {
    struct stat info {};
    return stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0;
  };
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return is_executable_file(program);
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : kDefaultSearchPath;
  // An empty entry (leading, trailing or doubled colon) stands for the
  // current folder, as it does for posix_spawnp.
  while (true) {
    auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    if (is_executable_file(std::filesystem::path(folder.empty() ? "." : folder) / program)) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace corvane::platform
