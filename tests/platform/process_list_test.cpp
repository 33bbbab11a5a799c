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

std::vector<std::string> ps_names() {
  auto listing = run_program("ps", {"-eo", "comm"});
  EXPECT_TRUE(listing && listing->succeeded());
  std::istringstream lines(listing ? listing->standard_output : "");
  std::vector<std::string> names;
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) names.push_back(line);
  return names;
}

TEST(RunningProcessNames, NamesWhatPsNames) {
  // Processes come and go meanwhile: every name both ps listings agree on
  // must be in ours as often (but for ps, which lists itself).
  auto before = counted(ps_names());
  auto ours = running_process_names();
  auto after = counted(ps_names());
  ASSERT_TRUE(ours) << ours.error();
  auto listed = counted(*ours);
  for (const auto& [name, count] : before) {
    int stable = std::min(count, after.contains(name) ? after[name] : 0) - (name == "ps" ? 1 : 0);
    EXPECT_GE(listed[name], stable) << name;
  }
  EXPECT_TRUE(listed.contains("corvane_tests"));
}

TEST(RunningProcessNames, MissingFolderIsAnError) {
  EXPECT_FALSE(running_process_names("/nonexistent-proc"));
}

}  // namespace
}  // namespace corvane::platform
