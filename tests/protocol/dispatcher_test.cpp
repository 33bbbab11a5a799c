/*
 * Drives Dispatcher, which finds a command by its exact name, checks the JSON arguments against
 * the command's declared names and types, runs the handler inline or on the async or long pool by
 * its RunMode, and hands a Reply carrying ok and a value to a callback. The fixture registers
 * probe, and call() blocks on a promise until that reply comes from whichever thread answers. The
 * tests pin the argument error texts, the display of failures and exceptions, where each mode
 * runs, that a running task outlives its dispatcher, and that Long jobs cannot hold up Async ones.
 */
#include "protocol/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "util/task_pool.h"

namespace corvane::protocol {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // probe declares two required arguments and an optional boolean (the third field); the handler
    // echoes them under other keys, treats an absent or null flag as true, and counts its runs so
    // a rejected call can be shown never to reach it.
    dispatcher_.add({"probe",
                     RunMode::Sync,
                     {{"meetingId", ArgType::Integer}, {"key", ArgType::Text}, {"flag", ArgType::Boolean, true}},
                     [this](const Args& args) -> Result<Json> {
                       ++handler_runs_;
                       return Json{{"meeting_id", args.integer("meetingId")},
                                   {"key", args.text("key")},
                                   {"flag", args.optional_boolean("flag").value_or(true)}};
                     }});
  }

  // Sync handlers answer before dispatch returns and the others answer later from a worker; the
  // promise lets the test wait on both the same way.
  Reply call(const std::string& name, const Json& args) {
    std::promise<Reply> answer;
    bool handled = dispatcher_.dispatch(name, args, [&](Reply reply) { answer.set_value(std::move(reply)); });
    EXPECT_TRUE(handled) << name;
    return answer.get_future().get();
  }

  util::TaskPool async_pool_{"async", 4};
  util::TaskPool long_pool_{"long", 4};
  Dispatcher dispatcher_{async_pool_, long_pool_};
  std::atomic<int> handler_runs_ = 0;
};

TEST_F(DispatcherTest, AHandlerReadingAnUndeclaredNameGetsEmptyValuesInsteadOfCrashing) {
  dispatcher_.add(
      {"careless", RunMode::Sync, {}, [](const Args& args) -> Result<Json> {
         // The handler declared no arguments, so the extra "nope" passes unchecked, and each
         // accessor returns an empty value of its own type instead of the array.
         return Json{{"text", args.text("nope")}, {"integer", args.integer("nope")}, {"boolean", args.boolean("nope")}};
       }});
  Reply reply = call("careless", Json{{"nope", Json::array()}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json({{"text", ""}, {"integer", 0}, {"boolean", false}}));
}

TEST_F(DispatcherTest, ArgumentsAreCheckedBeforeTheHandlerRuns) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  };
  // Null counts as missing for a required key but is accepted for an optional one, unknown keys
  // are ignored, names must match exactly (meeting_id leaves meetingId missing), 7.5 is not an
  // integer, and the largest unsigned 64-bit value is reported as out of range although JSON reads
  // it as an integer.
  const Case cases[] = {
      {R"({"meetingId": 7, "key": "k"})", nullptr},
      {R"({"meetingId": 7, "key": "k", "flag": null, "extra": [1]})", nullptr},
      {R"({"meetingId": 7, "key": "k", "flag": false})", nullptr},
      {R"({"key": "k"})", "invalid args `meetingId` for command `probe`: missing required key meetingId"},
      {R"({"meetingId": null, "key": "k"})",
       "invalid args `meetingId` for command `probe`: missing required key meetingId"},
      {R"({"meeting_id": 7, "key": "k"})",
       "invalid args `meetingId` for command `probe`: missing required key meetingId"},
      {R"({"meetingId": "7", "key": "k"})",
       "invalid args `meetingId` for command `probe`: expected an integer, got a string"},
      {R"({"meetingId": 7.5, "key": "k"})",
       "invalid args `meetingId` for command `probe`: expected an integer, got a number"},
      {R"({"meetingId": 18446744073709551615, "key": "k"})",
       "invalid args `meetingId` for command `probe`: expected an integer, got an integer out of range"},
      {R"({"meetingId": 7, "key": 3})", "invalid args `key` for command `probe`: expected a string, got a number"},
      {R"({"meetingId": 7, "key": "k", "flag": "yes"})",
       "invalid args `flag` for command `probe`: expected a boolean, got a string"},
      {R"([7, "k"])", "invalid args for command probe: expected an object, got an array"},
      {R"({"meetingId": {}, "key": "k"})",
       "invalid args `meetingId` for command `probe`: expected an integer, got an object"},
      {R"({"meetingId": 7, "key": ["k"]})", "invalid args `key` for command `probe`: expected a string, got an array"},
  };
  for (const auto& c : cases) {
    int runs_before = handler_runs_;
    Reply reply = call("probe", Json::parse(c.args));
    if (c.error) {
      EXPECT_FALSE(reply.ok) << c.args;
      EXPECT_EQ(reply.value, c.error) << c.args;
      EXPECT_EQ(handler_runs_, runs_before) << c.args;
    } else {
      EXPECT_TRUE(reply.ok) << c.args << " -> " << reply.value.dump();
      EXPECT_EQ(reply.value["meeting_id"], 7);
    }
  }
}

TEST_F(DispatcherTest, NamesMatchExactlyAndUnknownOnesAreNotHandled) {
  for (const char* name : {"PROBE", "Probe", "probe ", "nope", ""}) {
    // Case, a trailing space and the empty name all miss; dispatch returns false and never calls
    // the callback, which would fail the test.
    EXPECT_FALSE(dispatcher_.dispatch(name, Json::object(), [](Reply) { FAIL() << "answered"; })) << name;
  }
  EXPECT_EQ(handler_runs_, 0);
}

TEST_F(DispatcherTest, FailuresReachTheCallerAsTheDisplayText) {
  dispatcher_.add({"fails_audio", RunMode::Sync, {}, [](const Args&) -> Result<Json> {
                     return fail(AppError::audio("Not recording"));
                   }});
  dispatcher_.add({"fails_general", RunMode::Sync, {}, [](const Args&) -> Result<Json> {
                     return fail(AppError::general("Meeting not found"));
                   }});
  dispatcher_.add({"throws", RunMode::Sync, {}, [](const Args&) -> Result<Json> { throw std::runtime_error("boom"); }});
  // Null arguments are accepted for a command that declares none; an audio error gains the "Audio
  // error: " prefix while a general error shows its message as is.
  EXPECT_EQ(call("fails_audio", nullptr).value, "Audio error: Not recording");
  EXPECT_EQ(call("fails_general", nullptr).value, "Meeting not found");
  Reply thrown = call("throws", nullptr);
  EXPECT_FALSE(thrown.ok);
  // An exception is caught and answered with the command name and its message, so the caller still
  // gets a reply.
  EXPECT_EQ(thrown.value, "Internal error in throws: boom");
}

TEST_F(DispatcherTest, SyncRunsInsideDispatchAsyncOnAWorker) {
  auto caller = std::this_thread::get_id();
  std::thread::id sync_thread, async_thread;
  std::promise<void> release;
  // A shared_future, because the handler captures it by copy and a plain future cannot be copied.
  auto released = release.get_future().share();
  dispatcher_.add({"sync", RunMode::Sync, {}, [&](const Args&) -> Result<Json> {
                     sync_thread = std::this_thread::get_id();
                     return Json(nullptr);
                   }});
  dispatcher_.add({"async", RunMode::Async, {}, [&, released](const Args&) -> Result<Json> {
                     released.wait();
                     async_thread = std::this_thread::get_id();
                     return Json("done");
                   }});

  bool sync_answered = false;
  dispatcher_.dispatch("sync", nullptr, [&](Reply) { sync_answered = true; });
  EXPECT_TRUE(sync_answered);
  EXPECT_EQ(sync_thread, caller);

  std::promise<Reply> async_answer;
  // dispatch returns before the handler finishes: the handler is still waiting.
  ASSERT_TRUE(dispatcher_.dispatch("async", nullptr, [&](Reply reply) { async_answer.set_value(reply); }));
  // Released only now, after dispatch returned; had dispatch run the handler inline, it would
  // still be waiting and the test would hang.
  release.set_value();
  Reply reply = async_answer.get_future().get();
  EXPECT_EQ(reply.value, "done");
  EXPECT_NE(async_thread, caller);
}

// A command's task may still be queued or running when the dispatcher that
// started it goes (the front ends drop theirs before the pools); the task keeps
// its command, and what the command's handler holds, until it has answered.
TEST(DispatcherLifetime, ATaskKeepsItsCommandAfterTheDispatcherGoes) {
  util::TaskPool async_pool{"async", 4};
  util::TaskPool long_pool{"long", 4};
  auto dispatcher = std::make_unique<Dispatcher>(async_pool, long_pool);
  // After the reset below, the handler's captured copy is the only owner, so watch shows whether
  // the command is still alive.
  auto held = std::make_shared<int>(42);
  std::weak_ptr<int> watch = held;
  std::promise<void> started, release;
  auto released = release.get_future().share();
  dispatcher->add({"slow", RunMode::Async, {}, [&started, released, held](const Args&) -> Result<Json> {
                     started.set_value();
                     released.wait();
                     return Json(*held);
                   }});
  held.reset();

  std::promise<Reply> answer;
  ASSERT_TRUE(dispatcher->dispatch("slow", nullptr, [&](Reply reply) { answer.set_value(std::move(reply)); }));
  // Waiting for started makes sure the task is running, not just queued, when the dispatcher is
  // destroyed.
  started.get_future().wait();
  dispatcher.reset();
  EXPECT_FALSE(watch.expired()) << "the running handler lost what it captured";
  release.set_value();
  auto reply = answer.get_future();
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reply.get().value, 42);
  // The task may drop its command on the worker after the callback has run, so its release is
  // polled for rather than checked once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(watch.expired()) << "the finished task still holds its command";
}

// Long jobs have a pool of their own: with more of them waiting than it has
// workers, a short command still answers at once.
TEST_F(DispatcherTest, ShortCommandsAnswerWhileLongJobsFillTheirPool) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> long_done = 0;
  dispatcher_.add({"long_job", RunMode::Long, {}, [released](const Args&) -> Result<Json> {
                     released.wait();
                     return Json("long");
                   }});
  dispatcher_.add({"status", RunMode::Async, {}, [](const Args&) -> Result<Json> { return Json("short"); }});

  // More jobs than workers: if max_workers() is the 4 given at construction, that is 7, four
  // running and three queued, all blocked until release.
  const int long_jobs = static_cast<int>(long_pool_.max_workers()) + 3;
  for (int i = 0; i < long_jobs; ++i) {
    ASSERT_TRUE(dispatcher_.dispatch("long_job", nullptr, [&](Reply reply) {
      if (reply.value == "long") ++long_done;
    }));
  }
  std::promise<Reply> short_answer;
  ASSERT_TRUE(dispatcher_.dispatch("status", nullptr, [&](Reply reply) { short_answer.set_value(std::move(reply)); }));
  auto answered = short_answer.get_future();
  // The short Async command answers within the bound while every long worker is blocked, so it
  // does not wait behind the Long queue.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answered.get().value, "short");
  EXPECT_EQ(long_done, 0);

  release.set_value();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The callbacks write to long_done on this stack, so the test waits for every long job before
  // returning.
  while (long_done < long_jobs && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(long_done, long_jobs);
}

}  // namespace
}  // namespace corvane::protocol
