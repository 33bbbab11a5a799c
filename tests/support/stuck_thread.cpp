#include "support/stuck_thread.h"

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvane::testing {

StuckThread::StuckThread(pid_t thread) : thread_(thread) {
  // Seized rather than attached: no SIGSTOP is sent, which would stop every
  // thread of the process.
  if (ptrace(PTRACE_SEIZE, thread_, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("ptrace(PTRACE_SEIZE) failed: ") + std::strerror(errno));
  }
  if (ptrace(PTRACE_INTERRUPT, thread_, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("ptrace(PTRACE_INTERRUPT) failed: ") + std::strerror(errno));
  }
  int status = 0;
  if (waitpid(thread_, &status, __WALL) != thread_ || !WIFSTOPPED(status)) {
    throw std::runtime_error("the thread did not stop");
  }
}

StuckThread::~StuckThread() {
  // Fails harmlessly when the process has ended: its exit ended the tracing.
  ptrace(PTRACE_DETACH, thread_, nullptr, nullptr);
}

}  // namespace corvane::testing
