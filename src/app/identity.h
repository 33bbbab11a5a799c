// The application's identity. The version is the project's, set once by
// project() in the top CMakeLists.txt and handed to identity.cpp alone.
#pragma once

#include <string_view>

namespace corvane::app {

struct Version {
  unsigned major;
  unsigned minor;
  unsigned patch;
};

// "major.minor.patch".
std::string_view version_text();
Version version();

}  // namespace corvane::app
