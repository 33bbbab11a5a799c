#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace corvane::platform {

void lower_this_thread_priority() {
  // On Linux the nice value belongs to the thread, and a thread inherits
  // its creator's. At 10 the thread gets about a tenth of a core against
  // one at the default priority: it yields, yet is never starved.
  constexpr int kLowPriority = 10;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowPriority);
}

}  // namespace corvane::platform
