// Holds one thread of a child process still, the way a hang would, while
// its other threads run on: the test process attaches to that thread alone
// with ptrace and stops it. Signals sent to the process then go to its other
// threads, since the kernel does not hand a signal to a stopped thread.
// Released (the thread runs on) when the object goes, unless the process
// has ended by then.
#pragma once

#include <sys/types.h>

namespace corvane::testing {

class StuckThread {
 public:
  // `thread`: a thread id; a process id names the process's main thread.
  // Throws when the thread cannot be attached to or does not stop.
  explicit StuckThread(pid_t thread);
  ~StuckThread();
  StuckThread(const StuckThread&) = delete;
  StuckThread& operator=(const StuckThread&) = delete;

 private:
  pid_t thread_;
};

}  // namespace corvane::testing
