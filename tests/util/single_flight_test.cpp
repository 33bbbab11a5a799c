#include "util/single_flight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::util {
namespace {

using namespace std::chrono_literals;

// Runs `flight.run` on a thread of its own; `joined` is set when the call
// joins a run already going on.
std::future<int> run_async(SingleFlight<std::string, int>& flight, std::function<int()> job,
                           std::promise<void>* joined = nullptr) {
  return std::async(std::launch::async, [&flight, job = std::move(job), joined] {
    return flight.run("key", job, [joined] {
      if (joined) joined->set_value();
    });
  });
}

TEST(SingleFlight, ACallerArrivingMidRunSharesItsOutcome) {
  SingleFlight<std::string, int> flight;
  std::promise<void> started, release, joined;
  auto released = release.get_future().share();
  int runs = 0;
  auto first = run_async(flight, [&] {
    ++runs;
    started.set_value();
    released.wait();
    return 7;
  });
  started.get_future().wait();
  auto second = run_async(
      flight,
      [&] {
        ++runs;
        return 8;
      },
      &joined);
  ASSERT_EQ(joined.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
  EXPECT_EQ(first.get(), 7);
  EXPECT_EQ(second.get(), 7);
  EXPECT_EQ(runs, 1);
}

// The run that throws still settles: the waiting caller gets the exception
// rather than waiting for ever, and the next call runs the job again.
TEST(SingleFlight, ARunThatThrowsReleasesItsWaitersAndTheNextCallRunsAgain) {
  SingleFlight<std::string, int> flight;
  std::promise<void> started, release, joined;
  auto released = release.get_future().share();
  auto first = run_async(flight, [&]() -> int {
    started.set_value();
    released.wait();
    throw std::runtime_error("disk on fire");
  });
  started.get_future().wait();
  auto second = run_async(
      flight, [] { return 8; }, &joined);
  ASSERT_EQ(joined.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();

  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready) << "the waiter was never released";
  EXPECT_THROW(first.get(), std::runtime_error);
  EXPECT_THROW(second.get(), std::runtime_error);
  EXPECT_EQ(flight.run(
                "key", [] { return 9; }, [] {}),
            9);
}

}  // namespace
}  // namespace corvane::util
