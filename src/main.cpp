/*
 * Starts the desktop app with the command line and returns its exit status.
 */
#include "platform/desktop_app.h"

int main(int argc, char** argv) { return corvane::platform::run_desktop_app(argc, argv); }
