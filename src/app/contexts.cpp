/*
 * Builds the narrow context structs that the subsystems receive, each filled from the App's
 * accessors. Parts that may appear after start-up, such as the notifier and the window host, are
 * passed as lambdas that ask the App each time. The live transcript listener checks, for each
 * recording, whether the setting and the model allow a live transcript. If they do, it starts one
 * with the recording's audio feed.
 */
#include "app/contexts.h"

#include "db/connection.h"
#include "db/setting_defaults.h"
#include "db/settings_store.h"
#include "platform/notifier.h"
#include "platform/window_host.h"
#include "transcribe/live.h"

namespace corvane::app {

util::StartBackground background_starter(App& app) {
  // The App is captured by reference, so the returned starter must not outlive it.
  return [&app](util::BackgroundTask task) { app.spawn_background(std::move(task)); };
}

namespace {

// Gives each recording a live transcript while the setting and the model
// allow it.
class LiveTranscriptListener final : public audio::RecordingListener {
 public:
  explicit LiveTranscriptListener(App& app) : app_(app) {}

  bool wants_audio() override { return model().has_value(); }

  void recording_started(std::int64_t meeting_id, std::shared_ptr<util::SampleHandoff> feed, std::uint32_t sample_rate,
                         bool stereo) override {
    // The model is looked up again here, so if none is available when the recording starts, no
    // live transcript begins.
    auto path = model();
    if (!path) return;
    app_.live_transcripts()->start(std::move(feed), {meeting_id, *path, sample_rate, stereo});
  }

 private:
  std::optional<std::filesystem::path> model() {
    if (!app_.database()) return std::nullopt;
    return transcribe::live_model(*app_.database(), app_.models_dir());
  }

  App& app_;
};

}  // namespace

audio::SessionContext session_context(App& app) {
  return {app.events(), app.async_pool(), app.recordings_dir(), app.writer_events(),
          std::make_shared<LiveTranscriptListener>(app)};
}

transcribe::model::ModelDownloads model_downloads(App& app) {
  return {app.models_dir(), app.running_downloads(), app.events()};
}

notifications::NotificationContext notification_context(App& app) {
  return {[&app] { return app.notifier(); }, app.database(), app.recording_state(), app.async_pool()};
}

auto_record::AutoRecordContext auto_record_context(App& app) {
  return {session_context(app), app.recording_state(), app.database(), background_starter(app)};
}

// A setting that cannot be read leaves the overlay on: it is how a recording
// stays in sight while the main window is away.
overlay::VisibilityContext visibility_context(App& app) {
  auto overlay_wanted = [settings = app.settings()] {
    if (!settings) return true;
    auto value = settings->get(db::setting::kOverlayEnabled.key);
    // A read error keeps the overlay on, and a missing stored value falls back to the setting's
    // default; only the text "0" turns it off.
    return !value || value->value_or(db::setting::kOverlayEnabled.value_or_empty()) != "0";
  };
  return {[&app] { return app.window_host(); }, app.overlay_wake(), app.async_pool(), background_starter(app),
          overlay_wanted};
}

}  // namespace corvane::app
