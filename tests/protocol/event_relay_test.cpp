#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/events.h"
#include "support/eventually.h"

namespace corvane::protocol {
namespace {

// A sink that holds every delivery until it is opened, as a console whose
// output nobody reads does.
class GatedSink final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    received_.push_back(std::string(name) + ":" + payload.dump());
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_ > 0; });
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<std::string> received_;
};

TEST(EventRelay, AnEmitterNeverWaitsForABlockedSinkAndTheOverflowIsDropped) {
  GatedSink sink;
  {
    EventRelay relay(sink, 3);
    relay.emit("audio-levels", Json{{"n", 0}});
    sink.wait_entered();  // the relay's thread is now stuck in the sink
    // None of these returns only once the sink is open: this thread would
    // never get to open it.
    for (int n = 1; n <= 10; ++n) relay.emit("audio-levels", Json{{"n", n}});
    sink.open();
    EXPECT_TRUE(testing::eventually([&] { return sink.received().size() == 4; }));
  }
  EXPECT_EQ(sink.received(), (std::vector<std::string>{R"(audio-levels:{"n":0})", R"(audio-levels:{"n":1})",
                                                       R"(audio-levels:{"n":2})", R"(audio-levels:{"n":3})"}));
}

}  // namespace
}  // namespace corvane::protocol
