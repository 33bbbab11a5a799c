/*
 * Reports the version from macros that the build defines.
 */
#include "app/identity.h"

namespace corvane::app {

std::string_view version_text() { return CORVANE_VERSION; }

Version version() { return {CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH}; }

}  // namespace corvane::app
