#include "util/sample_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvane::util {
namespace {

using namespace std::chrono_literals;

std::vector<float> frames(std::size_t count, float value) { return std::vector<float>(count, value); }

struct BacklogCase {
  const char* name;
  std::size_t capacity;
  std::vector<std::size_t> posts;  // block sizes, in order, before one take
  std::vector<std::uint64_t> kept_firsts;
  bool overflowed;
};

TEST(SampleHandoff, ABacklogBeyondTheCapacityIsDroppedAndTold) {
  const BacklogCase cases[] = {
      {"fits", 100, {40, 60}, {0, 40}, false},
      {"the block that overflows goes", 100, {40, 40, 40}, {0, 40}, true},
      {"a later block that fits again is kept", 100, {60, 50, 30}, {0, 110}, true},
      {"a block larger than the whole capacity", 10, {11}, {}, true},
  };
  for (const auto& c : cases) {
    SampleHandoff handoff(c.capacity);
    std::uint64_t first = 0;
    for (std::size_t size : c.posts) {
      auto left = frames(size, 0.5f);
      handoff.post(first, left, left);
      first += size;
    }
    auto taken = handoff.take(0ms);
    std::vector<std::uint64_t> firsts;
    for (const auto& block : taken.blocks) firsts.push_back(block.first_frame);
    EXPECT_EQ(firsts, c.kept_firsts) << c.name;
    EXPECT_EQ(taken.overflowed, c.overflowed) << c.name;
    EXPECT_FALSE(taken.closed) << c.name;
    // Taking frees the room and clears the mark.
    auto left = frames(c.capacity, 0.25f);
    handoff.post(first, left);
    auto next = handoff.take(0ms);
    EXPECT_EQ(next.blocks.size(), 1u) << c.name;
    EXPECT_FALSE(next.overflowed) << c.name;
  }
}

TEST(SampleHandoff, BlocksKeepTheirChannelsAndCloseEndsTheStream) {
  SampleHandoff handoff(1000);
  const std::vector<float> left{1, 2, 3};
  const std::vector<float> right{4, 5, 6};
  handoff.post(7, left, right);
  handoff.post(10, left);
  handoff.close();
  handoff.post(13, left);  // after the close: nobody takes it
  auto taken = handoff.take(0ms);
  ASSERT_EQ(taken.blocks.size(), 2u);
  EXPECT_EQ(taken.blocks[0].left, left);
  EXPECT_EQ(taken.blocks[0].right, right);
  EXPECT_TRUE(taken.blocks[1].right.empty());
  EXPECT_TRUE(taken.closed);
  EXPECT_TRUE(handoff.closed());
}

// A poster that never waits while the taker is slow: every frame it posted
// is either taken, in order, or accounted for by an overflow mark.
TEST(SampleHandoff, APosterRacesASlowTaker) {
  constexpr std::size_t kBlock = 480;
  constexpr int kBlocks = 2000;
  SampleHandoff handoff(20 * kBlock);
  std::thread poster([&] {
    auto block = frames(kBlock, 0.1f);
    for (int i = 0; i < kBlocks; ++i) handoff.post(static_cast<std::uint64_t>(i) * kBlock, block, block);
    handoff.close();
  });
  std::uint64_t next = 0;
  std::size_t taken_blocks = 0;
  bool gaps_told = true;
  // A drop is told by the take after it; the gap it leaves shows among that
  // take's blocks or before the first block of the next one.
  bool told_before = false;
  while (true) {
    auto taken = handoff.take(50ms);
    for (const auto& block : taken.blocks) {
      if (block.first_frame != next && !taken.overflowed && !told_before) gaps_told = false;
      EXPECT_GE(block.first_frame, next);
      next = block.first_frame + block.left.size();
      ++taken_blocks;
      told_before = false;
    }
    told_before = told_before || taken.overflowed;
    if (taken.closed) break;
    std::this_thread::sleep_for(1ms);
  }
  poster.join();
  EXPECT_TRUE(gaps_told) << "a dropped block went unmarked";
  EXPECT_GT(taken_blocks, 0u);
}

}  // namespace
}  // namespace corvane::util
