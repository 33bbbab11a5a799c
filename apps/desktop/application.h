// The desktop application: a GTK application ("app.corvane.desktop", one
// instance per session) with the main window and the overlay window around
// the core. Returns only when the application has quit. Takes --help,
// --version and --new-recording.
#pragma once

namespace corvane::desktop {

int run(int argc, char** argv);

}  // namespace corvane::desktop
