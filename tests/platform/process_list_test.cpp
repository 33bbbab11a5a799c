// The process list read from /proc against `ps -eo comm` on the same machine.
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/process.h"

namespace corvane::platform {
namespace {

std::map<std::string, int> counted(const std::vector<std::string>& names) {
  std::map<std::string, int> counts;
  for (const auto& name : names) ++counts[name];
  return counts;
}

// pid → name, as `ps -eo pid,comm` lists them.
std::map<long, std::string> ps_processes() {
  auto listing = run_program("ps", {"-eo", "pid,comm"});
  EXPECT_TRUE(listing && listing->succeeded());
  std::istringstream lines(listing ? listing->standard_output : "");
  std::map<long, std::string> processes;
  std::string line;
  std::getline(lines, line);  // the header
  long pid = 0;
  std::string name;
  while (lines >> pid && std::getline(lines >> std::ws, name)) processes[pid] = name;
  return processes;
}

TEST(RunningProcessNames, NamesWhatPsNames) {
  // Processes come and go meanwhile: one that both ps listings show under
  // the same pid lived through our reading, so its name must be in ours
  // (as often as there are such processes).
  auto before = ps_processes();
  auto ours = running_process_names();
  auto after = ps_processes();
  ASSERT_TRUE(ours) << ours.error();
  auto listed = counted(*ours);
  std::vector<std::string> lived_through;
  for (const auto& [pid, name] : before) {
    if (auto later = after.find(pid); later != after.end() && later->second == name) lived_through.push_back(name);
  }
  ASSERT_FALSE(lived_through.empty());
  for (const auto& [name, count] : counted(lived_through)) EXPECT_GE(listed[name], count) << name;
  EXPECT_TRUE(listed.contains("corvane_tests"));
}

TEST(RunningProcessNames, MissingFolderIsAnError) { EXPECT_FALSE(running_process_names("/nonexistent-proc")); }

}  // namespace
}  // namespace corvane::platform
