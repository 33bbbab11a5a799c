// Follows the server's capture streams ("source outputs") through its
// change notices, on a connection of its own.
//
// Threads: the watch's thread connects, waits (inside libpulse's loop
// condition) until the connection breaks or the watch is released, and
// reconnects. libpulse's loop thread runs the notices and the listings they
// start, with the loop lock held, and calls the callback from there.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "os/linux/pulse_connection.h"
#include "platform/capture_streams.h"

namespace corvane::platform {

namespace {

using pulse::Connection;
using pulse::MainLoopLock;

std::string property(const pa_proplist* properties, const char* key) {
  const char* value = pa_proplist_gets(properties, key);
  return value ? value : "";
}

std::optional<std::int64_t> process_id_of(const pa_proplist* properties) {
  auto text = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
  if (text.empty()) return std::nullopt;
  try {
    return std::stoll(text);
  } catch (const std::exception&) {  // an application may set any text here
    return std::nullopt;
  }
}

// One connected stretch: the listing that each notice starts, and the last
// list reported. Lives until the connection's loop has stopped.
class Listing {
 public:
  Listing(pa_context* context, const CaptureStreamsChanged& on_change) : context_(context), on_change_(on_change) {}

  // With the loop lock held. A notice that comes while a listing runs makes
  // it run once more at its end, so the last report is never stale.
  void refresh() {
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
    again_ = false;
    monitors_.clear();
    streams_.clear();
    if (!start(pa_context_get_source_info_list(context_, on_source, this))) running_ = false;
  }

  static void on_notice(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
    static_cast<Listing*>(self)->refresh();
  }

 private:
  static bool start(pa_operation* operation) {
    if (!operation) return false;
    pa_operation_unref(operation);
    return true;
  }

  // The sources first, to know which are monitors, then the streams.
  static void on_source(pa_context* context, const pa_source_info* info, int end_of_list, void* user_data) {
    auto* self = static_cast<Listing*>(user_data);
    if (end_of_list == 0 && info) {
      if (info->monitor_of_sink != PA_INVALID_INDEX) self->monitors_.insert(info->index);
      return;
    }
    if (!start(pa_context_get_source_output_info_list(context, on_stream, self))) self->running_ = false;
  }

  static void on_stream(pa_context*, const pa_source_output_info* info, int end_of_list, void* user_data) {
    auto* self = static_cast<Listing*>(user_data);
    if (end_of_list == 0 && info) {
      self->streams_.push_back(self->describe(*info));
      return;
    }
    self->running_ = false;
    if (self->again_) return self->refresh();
    self->report();
  }

  CaptureStreamInfo describe(const pa_source_output_info& info) const {
    return CaptureStreamInfo{
        .id = info.index,
        .application_name = property(info.proplist, PA_PROP_APPLICATION_NAME),
        .application_id = property(info.proplist, PA_PROP_APPLICATION_ID),
        .process_binary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
        .process_id = process_id_of(info.proplist),
        .media_name = property(info.proplist, PA_PROP_MEDIA_NAME),
        .from_monitor = monitors_.contains(info.source),
        .corked = info.corked != 0,
    };
  }

  void report() {
    if (reported_ && *reported_ == streams_) return;
    reported_ = streams_;
    on_change_(streams_);
  }

  pa_context* context_;
  const CaptureStreamsChanged& on_change_;
  bool running_ = false;
  bool again_ = false;
  std::set<std::uint32_t> monitors_;
  std::vector<CaptureStreamInfo> streams_;
  std::optional<std::vector<CaptureStreamInfo>> reported_;
};

class PulseCaptureWatch final : public CaptureStreamWatch {
 public:
  PulseCaptureWatch(CaptureStreamsChanged on_change, std::chrono::milliseconds retry)
      : on_change_(std::move(on_change)), retry_(retry), thread_([this](std::stop_token stop) { run(stop); }) {}

 private:
  void run(std::stop_token stop) {
    bool reported_empty = false;
    auto pause = retry_;
    while (!stop.stop_requested()) {
      // Outlives the connection, whose listings may still be under way when
      // it breaks.
      std::optional<Listing> listing;
      if (auto connection = Connection::open()) {
        listing.emplace((*connection)->context(), on_change_);
        follow(**connection, *listing, stop);
        connection->reset();  // the loop has stopped: no callback runs any more
        reported_empty = false;
        pause = retry_;
      } else {
        // A server restarts within moments; one that stays away (none is
        // installed) is asked ever more rarely, so an idle app costs nothing.
        pause = std::min(pause * 2, std::max(retry_, kLongestPause));
      }
      // Nothing is known of the streams while there is no server.
      if (!reported_empty) on_change_({});
      reported_empty = true;
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, stop, pause, [] { return false; });
    }
  }

  static constexpr std::chrono::milliseconds kLongestPause = std::chrono::seconds(30);

  // Until the connection breaks or the watch is released.
  void follow(Connection& connection, Listing& listing, std::stop_token stop) {
    std::stop_callback wake_on_stop(stop, [&connection] {
      MainLoopLock lock(connection.loop());
      pulse::signal_loop(connection.loop());
    });
    MainLoopLock lock(connection.loop());
    pa_context_set_subscribe_callback(connection.context(), Listing::on_notice, &listing);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE);
    if (pa_operation* subscribing = pa_context_subscribe(connection.context(), mask, nullptr, nullptr)) {
      pa_operation_unref(subscribing);
    }
    listing.refresh();
    while (!stop.stop_requested() && PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.context()))) {
      pa_threaded_mainloop_wait(connection.loop());
    }
    pa_context_set_subscribe_callback(connection.context(), nullptr, nullptr);
  }

  CaptureStreamsChanged on_change_;
  std::chrono::milliseconds retry_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it runs on the members above
};

}  // namespace

std::unique_ptr<CaptureStreamWatch> watch_capture_streams(CaptureStreamsChanged on_change,
                                                          std::chrono::milliseconds retry) {
  return std::make_unique<PulseCaptureWatch>(std::move(on_change), retry);
}

}  // namespace corvane::platform
