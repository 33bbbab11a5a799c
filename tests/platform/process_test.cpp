#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "os/linux/child_environment.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

void write_script(const std::filesystem::path& path, const std::string& body, bool executable = true) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path,
                               executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
}

// Waits until `path` exists (a detached child renames it into place).
std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return testing::file_bytes(path);
}

bool process_exists(pid_t pid) { return kill(pid, 0) == 0; }

TEST(RunProgram, MissingProgramFailsWithTheSystemsReason) {
  auto output = run_program("corvane-no-such-program", {});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(is_on_path("corvane-no-such-program"));
}

TEST(RunProgram, ReportsExitCodesAndOutputOfBothStreams) {
  struct Case {
    const char* script;
    int exit_code;
  };
  for (auto [script, exit_code] :
       {Case{"exit 0", 0}, Case{"exit 1", 1}, Case{"exit 3", 3}, Case{"exit 255", 255}, Case{"kill -TERM $$", -1}}) {
    auto output = run_program("sh", {"-c", std::string("echo out; echo err >&2; ") + script});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->exit_code, exit_code) << script;
    EXPECT_EQ(output->succeeded(), exit_code == 0) << script;
    EXPECT_EQ(output->standard_output, "out\n") << script;
    EXPECT_EQ(output->standard_error, "err\n") << script;
  }
}

TEST(RunProgram, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Megabytes on stdout, then on stderr, then stdout again: a reader that
  // drains one stream before the other leaves the child blocked on a full
  // pipe. `timeout` ends such a hang so the test fails instead of hanging.
  auto output = run_program("timeout", {"60", "sh", "-c",
                                        "head -c 3000000 /dev/zero | tr '\\0' a; "
                                        "head -c 2000000 /dev/zero | tr '\\0' b >&2; "
                                        "head -c 1000 /dev/zero | tr '\\0' c"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->standard_output, std::string(3000000, 'a') + std::string(1000, 'c'));
  EXPECT_EQ(output->standard_error, std::string(2000000, 'b'));
}

TEST(RunProgram, ArgumentsArePassedVerbatimWithoutAShell) {
  std::vector<std::string> arguments = {
      "a b", "$HOME", "`id`", "$(id)",       "; echo injected", "&& false",         "'\"\\",
      "*",   "",      "|<>",  "line\nbreak", "  padded  ",      "\xc3\xa9t\xc3\xa9"};
  std::vector<std::string> printf_arguments = {"[%s]"};
  printf_arguments.insert(printf_arguments.end(), arguments.begin(), arguments.end());
  auto output = run_program("printf", printf_arguments);
  ASSERT_TRUE(output) << output.error();
  std::string expected;
  for (const auto& argument : arguments) expected += "[" + argument + "]";
  EXPECT_EQ(output->standard_output, expected);

  // A command line given as the program name is a name, not a command line.
  auto through_shell = run_program("echo hi; true", {});
  ASSERT_FALSE(through_shell);
  EXPECT_EQ(through_shell.error(), "No such file or directory (os error 2)");
}

TEST(RunProgram, StandardInputIsEmpty) {
  auto output = run_program("cat", {});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 0);
  EXPECT_EQ(output->standard_output, "");
}

TEST(RunProgram, FindsProgramsInPathOrderAndRefusesNonExecutables) {
  TempDir first, second;
  write_script(first / "corvane-probe", "echo first");
  write_script(second / "corvane-probe", "echo second");
  write_script(second / "corvane-not-executable", "echo never", /*executable=*/false);
  std::filesystem::create_directory(first / "corvane-folder");
  std::string path = first.path().string() + ":" + second.path().string() + ":" + getenv("PATH");
  ScopedEnv scoped_path("PATH", path.c_str());

  auto output = run_program("corvane-probe", {});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->standard_output, "first\n");
  EXPECT_TRUE(is_on_path("corvane-probe"));
  EXPECT_TRUE(is_on_path("sh"));

  EXPECT_FALSE(is_on_path("corvane-not-executable"));
  auto refused = run_program("corvane-not-executable", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

  EXPECT_FALSE(is_on_path("corvane-folder"));
  EXPECT_FALSE(is_on_path(""));
}

// Blocks SIGTERM in this thread and ignores SIGPIPE for one scope, as the
// front ends do for their whole lifetime.
class FrontEndSignalState {
 public:
  FrontEndSignalState() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old_mask_);
    old_pipe_ = signal(SIGPIPE, SIG_IGN);
  }
  ~FrontEndSignalState() {
    signal(SIGPIPE, old_pipe_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  sigset_t old_mask_;
  sighandler_t old_pipe_;
};

// Whether the "SigBlk:" and "SigIgn:" lines of /proc/<pid>/status show no
// standard signal blocked or ignored. (glibc's posix_spawn leaves its own two
// internal real-time signals ignored; the new program's libc resets them.)
bool no_standard_signal_blocked_or_ignored(const std::string& status_lines) {
  std::istringstream lines(status_lines);
  std::string name, mask;
  int seen = 0;
  while (lines >> name >> mask) {
    if (name != "SigBlk:" && name != "SigIgn:") return false;
    if ((std::stoull(mask, nullptr, 16) & 0x7FFFFFFFull) != 0) return false;
    ++seen;
  }
  return seen == 2;
}

TEST(RunProgram, ChildStartsWithDefaultSignalHandling) {
  FrontEndSignalState front_end;
  auto output = run_program("grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(no_standard_signal_blocked_or_ignored(output->standard_output)) << output->standard_output;
}

TEST(RunProgram, ChildDoesNotInheritOtherOpenFiles) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // deliberately without close-on-exec
  auto output = run_program("ls", {"/proc/self/fd"});
  close(leaky[0]);
  close(leaky[1]);
  ASSERT_TRUE(output) << output.error();
  // 0, 1, 2 and the folder that ls itself opened to list them.
  EXPECT_EQ(output->standard_output, "0\n1\n2\n3\n");
}

TEST(StartDetached, MissingProgramFailsWithTheSystemsReason) {
  auto started = start_detached("corvane-no-such-program", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

// The program is looked up as run_program looks it up, and a reason comes
// back from the child when none of the candidates can run.
TEST(StartDetached, FindsProgramsInPathOrderAndReportsWhyOneCannotRun) {
  TempDir first, second, out;
  write_script(first / "corvane-probe", "echo first > \"$1.part\"; mv \"$1.part\" \"$1\"");
  write_script(second / "corvane-probe", "echo second > \"$1.part\"; mv \"$1.part\" \"$1\"");
  write_script(second / "corvane-not-executable", "true", /*executable=*/false);
  std::string path = first.path().string() + ":" + second.path().string() + ":" + getenv("PATH");
  ScopedEnv scoped_path("PATH", path.c_str());

  auto started = start_detached("corvane-probe", {(out / "which").string()});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_file(out / "which"), "first\n");

  auto refused = start_detached("corvane-not-executable", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
  auto nameless = start_detached("", {});
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error(), "No such file or directory (os error 2)");
}

// Reads field `index` (1-based) of /proc/<pid>/stat: 4 is the parent, 6
// the session. The command name (field 2) of the programs used here has no
// spaces.
std::string stat_field(const std::string& stat, int index) {
  std::istringstream fields(stat);
  std::string field;
  for (int i = 0; i < index; ++i) fields >> field;
  return field;
}

TEST(StartDetached, ReturnsAtOnceInItsOwnSessionWithStreamsReleasedAndNoChildOfOurs) {
  TempDir dir;
  auto report = dir / "report";
  FrontEndSignalState front_end;
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // deliberately without close-on-exec

  // The child reports on itself, then sleeps far longer than the test runs.
  auto started = start_detached("sh", {"-c",
                                       "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                                       "{ echo $$; cat /proc/$$/stat; echo \"$streams\"; } "
                                       "> \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 60",
                                       "sh", report.string()});
  ASSERT_TRUE(started) << started.error();

  // Neither the child nor anything in between is left for us to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Had the child inherited the pipe's write end, the pipe would stay open.
  close(leaky[1]);
  pollfd read_end{leaky[0], POLLIN, 0};
  EXPECT_EQ(poll(&read_end, 1, 5000), 1);
  EXPECT_TRUE(read_end.revents & POLLHUP);
  close(leaky[0]);

  std::istringstream lines(wait_for_file(report));
  std::string pid_text, stat, stdin_target, stdout_target, stderr_target;
  std::getline(lines, pid_text);
  std::getline(lines, stat);
  std::getline(lines, stdin_target);
  std::getline(lines, stdout_target);
  std::getline(lines, stderr_target);
  ASSERT_FALSE(pid_text.empty()) << "the detached child never wrote its report";
  pid_t pid = std::stoi(pid_text);
  EXPECT_TRUE(process_exists(pid)) << "the child should still be sleeping";
  EXPECT_NE(stat_field(stat, 4), std::to_string(getpid()));
  EXPECT_EQ(stat_field(stat, 6), pid_text) << "the child leads a session of its own";
  EXPECT_EQ(stdin_target, "/dev/null");
  EXPECT_EQ(stdout_target, "/dev/null");
  EXPECT_EQ(stderr_target, "/dev/null");
  // The signal state is read once the child has become `sleep`: the shell
  // before it blocks every signal for a moment each time it forks a command.
  std::string signal_lines;
  for (int i = 0; i < 250; ++i) {
    std::istringstream status(testing::file_bytes("/proc/" + pid_text + "/status"));
    bool is_sleep = false;
    signal_lines.clear();
    for (std::string line; std::getline(status, line);) {
      if (line == "Name:\tsleep") is_sleep = true;
      if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) signal_lines += line + "\n";
    }
    if (is_sleep) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(no_standard_signal_blocked_or_ignored(signal_lines)) << signal_lines;

  // SIGTERM reaches it (it is neither blocked nor ignored there).
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    std::string state = stat_field(testing::file_bytes("/proc/" + pid_text + "/stat"), 3);
    ended = state.empty() || state == "Z";
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended);
}

// A variable set for a library of ours (WebKit's tuning) stays out of the
// programs we start; the rest of the environment goes with them.
TEST(ChildEnvironment, VariablesKeptFromChildrenReachNeitherKindOfStartedProgram) {
  ScopedEnv kept("CORVANE_TEST_OURS_ONLY", "1");
  ScopedEnv passed("CORVANE_TEST_PASSED_ON", "yes");
  keep_from_child_processes("CORVANE_TEST_OURS_ONLY");
  const std::string listing = "env | grep '^CORVANE_TEST_' | sort";

  auto output = run_program("sh", {"-c", listing});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->standard_output, "CORVANE_TEST_PASSED_ON=yes\n");

  TempDir dir;
  auto report = dir / "environment";
  auto started = start_detached("sh", {"-c", listing + " > \"$1.part\"; mv \"$1.part\" \"$1\"", "sh", report.string()});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(wait_for_file(report), "CORVANE_TEST_PASSED_ON=yes\n");
}

}  // namespace
}  // namespace corvane::platform
