#include "platform/desktop_app.h"

int main() { return corvane::platform::run_desktop_app(); }
