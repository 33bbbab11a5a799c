// The lookup that keeps the detector from trying programs that are not
// installed: answers hold until PATH changes.
#include "system/program_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace corvane::system {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

void install(const std::filesystem::path& path) {
  std::ofstream(path) << "#!/bin/sh\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(ProgramLookup, LooksUpOncePerPathValue) {
  TempDir bin;
  ScopedEnv path("PATH", bin.path().c_str());
  ProgramLookup programs;
  EXPECT_FALSE(programs.available("osascript"));

  install(bin / "osascript");
  EXPECT_FALSE(programs.available("osascript")) << "looked up again although PATH is the same";

  ScopedEnv changed("PATH", (bin.path().string() + ":/nonexistent").c_str());
  EXPECT_TRUE(programs.available("osascript"));
  std::filesystem::remove(bin / "osascript");
  EXPECT_TRUE(programs.available("osascript"));
}

}  // namespace
}  // namespace corvane::system
