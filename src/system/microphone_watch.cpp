// The watch's background task waits for the stream lists that the platform's
// watch hands over (from the sound server's thread) and for the moment the
// next stream settles; it reads window titles and calls back on its own
// thread. The hand-over is the only shared state, under its own lock.
#include "system/microphone_watch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/capture_streams.h"
#include "platform/desktop_windows.h"
#include "platform/files.h"
#include "platform/process_list.h"

namespace corvane::system {

namespace {

using Clock = std::chrono::steady_clock;
using platform::CaptureStreamInfo;

// The latest list from the server's thread, until the task takes it.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable_any arrived;
  std::optional<std::vector<CaptureStreamInfo>> latest;

  void put(const std::vector<CaptureStreamInfo>& streams) {
    {
      std::lock_guard lock(mutex);
      latest = streams;
    }
    arrived.notify_one();
  }
};

// The microphone users and since when each has been seen.
class SettlingStreams {
 public:
  SettlingStreams(std::chrono::milliseconds settle, std::int64_t own_process_id)
      : settle_(settle), own_process_id_(own_process_id) {}

  void update(std::vector<CaptureStreamInfo> streams, Clock::time_point now) {
    std::map<std::uint32_t, Clock::time_point> seen;
    current_.clear();
    for (auto& stream : streams) {
      if (!is_microphone_user(stream, own_process_id_)) continue;
      auto earlier = first_seen_.find(stream.id);
      seen[stream.id] = earlier == first_seen_.end() ? now : earlier->second;
      current_.push_back(std::move(stream));
    }
    first_seen_ = std::move(seen);
  }

  std::vector<CaptureStreamInfo> settled(Clock::time_point now) const {
    std::vector<CaptureStreamInfo> settled;
    for (const auto& stream : current_) {
      if (first_seen_.at(stream.id) + settle_ <= now) settled.push_back(stream);
    }
    return settled;
  }

  // When the next stream settles, if any is still waiting.
  std::optional<Clock::time_point> next_settling(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, seen] : first_seen_) {
      auto due = seen + settle_;
      if (due > now && (!next || due < *next)) next = due;
    }
    return next;
  }

 private:
  std::chrono::milliseconds settle_;
  std::int64_t own_process_id_;
  std::vector<CaptureStreamInfo> current_;
  std::map<std::uint32_t, Clock::time_point> first_seen_;
};

}  // namespace

MicrophoneWatchOptions default_microphone_watch_options() {
  return MicrophoneWatchOptions{
      .own_process_id = platform::current_process_id(),
      .naming = {[] { return platform::list_desktop_windows().value_or(std::vector<platform::DesktopWindow>{}); },
                 platform::parent_process_id},
  };
}

void start_microphone_watch(const util::StartBackground& start_background, MeetingsChanged on_change,
                            MicrophoneWatchOptions options) {
  start_background([on_change = std::move(on_change), options = std::move(options)](std::stop_token stop) {
    Mailbox mailbox;
    auto watch =
        platform::watch_capture_streams([&mailbox](const auto& streams) { mailbox.put(streams); }, options.retry);
    SettlingStreams streams(options.settle, options.own_process_id);
    std::optional<Clock::time_point> next_settling;
    while (!stop.stop_requested()) {
      std::optional<std::vector<CaptureStreamInfo>> arrived;
      {
        std::unique_lock lock(mailbox.mutex);
        auto has_news = [&] { return mailbox.latest.has_value(); };
        if (next_settling) {
          mailbox.arrived.wait_until(lock, stop, *next_settling, has_news);
        } else {
          mailbox.arrived.wait(lock, stop, has_news);
        }
        arrived.swap(mailbox.latest);
      }
      if (stop.stop_requested()) break;
      auto now = Clock::now();
      if (arrived) streams.update(std::move(*arrived), now);
      next_settling = streams.next_settling(now);
      on_change(meetings_of_streams(streams.settled(now), options.own_process_id, options.naming));
    }
  });
}

}  // namespace corvane::system
