/*
 * Checks that a task failing while it holds the recording state's lock poisons it: every later
 * lock attempt fails with the same error.
 */
#include "audio/state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::audio {
namespace {

TEST(RecordingState, AHolderThatFailsPoisonsTheLockForEveryoneAfter) {
  RecordingState state;
  ASSERT_TRUE(state.lock());
  try {
    auto guard = state.lock();
    throw std::runtime_error("task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // Two attempts show the poisoning lasts.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto guard = state.lock();
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().display(), "Audio error: Recording state lock poisoned");
  }
}

}  // namespace
}  // namespace corvane::audio
