// Background work that should yield the processor to capture, the window
// and the first answers of a transcription whenever they want it.
#pragma once

namespace corvane::platform {

// Gives the calling thread a low scheduling priority; the threads it starts
// from then on inherit it. Best effort: a system that refuses leaves the
// priority as it was.
void lower_this_thread_priority();

}  // namespace corvane::platform
