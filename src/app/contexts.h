// The narrow views of the App that the subsystems are given: each names only
// what its subsystem uses, so none of them reaches back into the App.
#pragma once

#include "app/app.h"
#include "audio/session.h"
#include "auto_record/auto_record.h"
#include "notifications/notifications.h"
#include "overlay/visibility.h"
#include "transcribe/model.h"
#include "util/background.h"

namespace corvane::app {

util::StartBackground background_starter(App& app);
audio::SessionContext session_context(App& app);
transcribe::model::ModelDownloads model_downloads(App& app);
notifications::NotificationContext notification_context(App& app);
auto_record::AutoRecordContext auto_record_context(App& app);
overlay::VisibilityContext visibility_context(App& app);

}  // namespace corvane::app
