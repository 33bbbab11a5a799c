// The desktop application: a GTK application ("app.corvane.desktop", one
// instance per session) with the main window and the overlay window around
// the core. Returns only when the application has quit.
#pragma once

namespace corvane::platform {

int run_desktop_app();

}  // namespace corvane::platform
