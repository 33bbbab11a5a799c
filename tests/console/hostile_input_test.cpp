// corvane-console fed 20,000 generated hostile request lines, one at a time:
// deep nesting, huge numbers, bad UTF-8, wrong types, unknown commands and
// truncated JSON. It must answer every line and keep running.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/console_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::ConsoleProcess;
using testing::TempDir;

// Each line is sent only after the previous one is answered.
constexpr int kLines = 20000;

// Commands that only read or store a setting, so random arguments cannot
// start recordings, downloads or other programs.
const char* const kCommands[] = {"get_setting", "set_setting",        "get_settings",        "list_meetings",
                                 "get_meeting", "get_meeting_detail", "get_recording_status"};

// Built on a seeded mt19937, so one seed always yields the same sequence of lines and a failing
// line can be reproduced.
class HostileLines {
 public:
  explicit HostileLines(unsigned seed) : random_(seed) {}

  std::string next() {
    // Eight kinds with equal chance; the default branch is kind 7.
    switch (pick(8)) {
      case 0: return request(nested(depth()));
      case 1: return request(huge_number());
      case 2: return bad_utf8();
      case 3: return wrong_types();
      // A made-up name with an x_ prefix, matching none of kCommands, sent with an id and empty
      // args.
      case 4: return R"({"id":)" + std::to_string(pick(1000)) + R"(,"cmd":"x_)" + word() + R"(","args":{}})";
      case 5: return truncated();
      // Unlike kind 0, the deep value is sent bare, not wrapped in a request.
      case 6: return nested(depth());
      default: return request(any_value(3));
    }
  }

 private:
  // Uniform over 0 to n-1; n must be at least 1, or n - 1 wraps around.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Mostly around the refusal limit, now and then far beyond it.
  std::size_t depth() { return pick(16) == 0 ? 1000 + pick(70000) : 200 + pick(120); }

  // Two levels give [[1]] as arrays or {"a":{"a":1}} as objects, chosen with equal chance.
  std::string nested(std::size_t levels) {
    bool arrays = pick(2) == 0;
    std::string open = arrays ? "[" : R"({"a":)";
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "1";
    text.append(levels, arrays ? ']' : '}');
    return text;
  }

  std::string huge_number() {
    // Between 1 and 400 nines, used as an integer, its negative, or the exponent of a float.
    const std::string digits(1 + pick(400), '9');
    switch (pick(5)) {
      case 0: return digits;
      case 1: return "-" + digits;
      case 2: return "1e" + digits;
      case 3: return "-1e-" + digits;
      // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value.
      default: return "18446744073709551616";
    }
  }

  std::string bad_utf8() {
    const char* const bad[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80", "\xe2\x82", "\x80"};
    // The bytes picked are spliced unescaped into the command name, a setting's value, or the id
    // and value.
    std::string junk = bad[pick(std::size(bad))];
    switch (pick(3)) {
      case 0: return R"({"id":1,"cmd":")" + junk + R"("})";
      case 1: return R"({"id":1,"cmd":"set_setting","args":{"key":"theme","value":")" + junk + R"("}})";
      default: return R"({"id":")" + junk + R"(","cmd":"get_settings","args":{"\ud800":")" + junk + R"("}})";
    }
  }

  // Puts arbitrary values where an id, a command, args or a key belong; the default branch sends a
  // top-level array instead of an object.
  std::string wrong_types() {
    std::string value = any_value(2);
    switch (pick(4)) {
      case 0: return R"({"id":)" + value + R"(,"cmd":)" + any_value(1) + "}";
      case 1: return R"({"id":1,"cmd":")" + command() + R"(","args":)" + value + "}";
      case 2:
        return R"({"id":1,"cmd":")" + command() + R"(","args":{"key":)" + value + R"(,"id":)" + any_value(1) +
               R"(,"value":)" + any_value(1) + "}}";
      default: return "[" + value + "]";
    }
  }

  std::string truncated() {
    std::string whole = request(any_value(3));
    // Keeps between 1 and size - 1 characters, never the whole line: a 40-character request is cut
    // to 1 to 39.
    return whole.substr(0, 1 + pick(whole.size() - 1));
  }

  std::string request(const std::string& args) {
    return R"({"id":)" + std::to_string(pick(1000)) + R"(,"cmd":")" + command() + R"(","args":)" + args + "}";
  }

  std::string command() { return kCommands[pick(std::size(kCommands))]; }

  std::string word() {
    std::string text;
    // One to twelve lowercase letters.
    for (std::size_t i = 0, n = 1 + pick(12); i < n; ++i) text += static_cast<char>('a' + pick(26));
    return text;
  }

  std::string any_value(int levels) {
    // At levels 0 only the six scalar kinds can come up, which ends the recursion; levels 3 nests
    // arrays or objects at most three deep.
    switch (pick(levels > 0 ? 9 : 6)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      // pick(1u << 31) minus 2^30 spans -2^30 to 2^30 - 1.
      case 2: return std::to_string(static_cast<long long>(pick(1u << 31)) - (1ll << 30));
      case 3: return huge_number();
      case 4: return "\"" + word() + "\"";
      case 5: return "\"\\u0000\\ud83d\"";
      case 6: return "[" + any_value(levels - 1) + "," + any_value(levels - 1) + "]";
      case 7: return R"({"key":)" + any_value(levels - 1) + R"(,"id":)" + any_value(levels - 1) + "}";
      default: return R"({"key":"theme","value":)" + any_value(levels - 1) + "}";
    }
  }

  std::mt19937 random_;
};

TEST(ConsoleHostileInput, AnswersTwentyThousandHostileLinesAndKeepsRunning) {
  TempDir data_home;
  ConsoleProcess console({{"XDG_DATA_HOME", data_home.path().string()}});
  // A fixed seed makes the same 20,000 lines on every run.
  HostileLines lines(20261216);
  for (int i = 0; i < kLines; ++i) {
    std::string line = lines.next();
    console.send(line);
    // Every line is answered before the next goes out; events are skipped.
    std::optional<Json> reply;
    do {
      // Waits up to 30 s per message; no message means the line went unanswered and the assertion
      // below fails.
      reply = console.next_message(std::chrono::seconds(30));
    } while (reply && reply->contains("event"));
    // A reply counts only as an object whose ok is a boolean.
    ASSERT_TRUE(reply && reply->is_object() && (*reply)["ok"].is_boolean())
        << "line " << i << " went unanswered: " << line.substr(0, 200) << "\n"
        << console.stderr_text();
  }
  // After all the hostile lines an ordinary request still succeeds.
  EXPECT_EQ(console.call(1, "get_settings")["ok"], true);
  console.close_input();
  EXPECT_EQ(console.wait_exit(), 0) << console.stderr_text();
}

}  // namespace
}  // namespace corvane
