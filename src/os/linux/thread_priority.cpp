#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace corvane::platform {

void lower_this_thread_priority() {
  // On Linux the nice value belongs to the thread, and a thread inherits
  // its creator's.
  constexpr int kLowest = 19;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowest);
}

}  // namespace corvane::platform
