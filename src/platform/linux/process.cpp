// posix_spawnp with explicit file actions; output is read from pipes with
// poll so that neither stream can fill up and block the child.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/error.h"

// The process's own environment, passed unchanged to every program spawned here.
extern char** environ;

namespace corvane::platform {

namespace {

// Builds an exec-style argv with the program name as argv[0] and a final null; the pointers point
// into `program` and `arguments`, so both must outlive every use of the vector.
std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Initialises the spawn file actions on construction and destroys them on each return path of the
// function that owns it.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Waits on both pipes with no time limit and appends whatever arrives to the matching string,
// until each pipe reaches end of file; a finished pipe is closed and its slot set to -1, which
// poll then skips.
void drain_pipes(int out_fd, int err_fd, ProcessOutput& output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&output.standard_output, &output.standard_error};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read as well, so a closed writer yields the zero-length read that
      // ends that pipe.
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
}

}  // namespace

std::expected<ProcessOutput, std::string> run_program(const std::string& program,
                                                      const std::vector<std::string>& arguments) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of the child; dup2 gives the child's copies on fds 1 and 2
  // no such flag, so only those survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    // errno is kept before the close calls can change it.
    int error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return std::unexpected(os_error_text(error));
  }
  FileActions actions;
  // The child reads /dev/null, so a program that asks for input sees end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe[1], 2);

  auto argv = argument_vector(program, arguments);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The parent's write ends must be closed before draining, or the reads would never see end of
  // file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // posix_spawnp returns its error number instead of setting errno.
    return std::unexpected(os_error_text(spawned));
  }

  ProcessOutput output;
  // Draining before waitpid: a child blocked on a full pipe would otherwise never exit.
  drain_pipes(out_pipe[0], err_pipe[0], output);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit(3) gives 3; a child ended by a signal gives -1.
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  FileActions actions;
  // All three streams go to /dev/null, so the program holds no terminal or pipe of ours.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session, so a terminal's Ctrl+C on us does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  // The child is spawned from a short-lived intermediate process, so it is
  // re-parented to init and never becomes our zombie.
  auto argv = argument_vector(program, arguments);
  // Carries the int result of posix_spawnp from the intermediate process back to us.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  pid_t intermediate = fork();
  if (intermediate < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    posix_spawnattr_destroy(&attributes);
    return std::unexpected(os_error_text(error));
  }
  if (intermediate == 0) {
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ);
    (void)!write(report[1], &spawned, sizeof spawned);
    // _exit, so the forked copy runs no exit handlers and flushes no stdio buffers a second time.
    _exit(0);
  }
  // Our write end is closed so the read below returns 0 if the intermediate dies without
  // reporting.
  close(report[1]);
  int spawned = 0;
  ssize_t got = read(report[0], &spawned, sizeof spawned);
  close(report[0]);
  while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  posix_spawnattr_destroy(&attributes);
  // A short read means the intermediate ended before it could report.
  if (got != sizeof spawned) return std::unexpected(std::string("could not start ") + program);
  if (spawned != 0) return std::unexpected(os_error_text(spawned));
  return {};
}

bool is_on_path(const std::string& program) {
  // A name with a slash is checked as given, without searching PATH.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry stands for the current folder; an unset PATH searches nothing and gives
    // false.
    if (folder.empty()) folder = ".";
    auto candidate = std::filesystem::path(folder) / program;
    struct stat info {};
    // Only an executable regular file counts, so a folder with the execute bit does not match.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane::platform
