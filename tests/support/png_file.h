// Writes pixels as a PNG file, for screenshots a person looks at after a run.
#pragma once

#include <filesystem>

#include "support/x_display.h"

namespace corvane::testing {

// RGBA, 8 bits per channel, alpha taken as premultiplied and undone.
bool write_png(const std::filesystem::path& path, const Pixels& pixels);

// Where tests leave screenshots: $CORVANE_SCREENSHOTS, else the build
// folder's "screenshots" (created when missing).
std::filesystem::path screenshot_dir();

}  // namespace corvane::testing
