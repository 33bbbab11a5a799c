// Follows the sound server's capture streams and turns them into meetings
// (microphone_meetings.h) as streams come and go: a stream counts once it
// has lasted `settle`, which leaves out level checks and device probes, and
// stops counting as soon as it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "system/meeting_detector.h"
#include "system/microphone_meetings.h"
#include "util/background.h"

namespace corvane::system {

struct MicrophoneWatchOptions {
  std::chrono::milliseconds settle = std::chrono::seconds(2);
  // Our own recordings are not meetings.
  std::int64_t own_process_id = 0;
  NamingSources naming;
  // How often to try again while there is no sound server.
  std::chrono::milliseconds retry = std::chrono::seconds(1);
};

// This process, the desktop's windows and the system's process tree.
MicrophoneWatchOptions default_microphone_watch_options();

using MeetingsChanged = std::function<void(std::vector<DetectedMeeting>)>;

// Starts the watch as a background task and returns at once. `on_change`
// runs on that task's thread with the meetings (sorted by name) each time
// the streams change or one settles; while no server answers, with none.
void start_microphone_watch(const util::StartBackground& start_background, MeetingsChanged on_change,
                            MicrophoneWatchOptions options = default_microphone_watch_options());

}  // namespace corvane::system
