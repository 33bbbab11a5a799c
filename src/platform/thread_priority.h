// Background work that may use only the processor time nothing else wants,
// so that capture, the window and the first answers of a transcription
// never wait for it.
#pragma once

namespace corvane::platform {

// Gives the calling thread the lowest scheduling priority; the threads it
// starts from then on inherit it. Best effort: a system that refuses
// leaves the priority as it was.
void lower_this_thread_priority();

}  // namespace corvane::platform
