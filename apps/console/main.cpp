// corvane-console: the core without windows. One JSON request per line on
// standard input, one reply per request and every event on standard output.
// Requests are read and sync commands run on the main thread; async replies
// are written from worker threads, so every write takes the output lock.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/identity.h"
#include "app/startup.h"
#include "console/request.h"
#include "platform/credential_store.h"
#include "protocol/dispatcher.h"
#include "util/log.h"

namespace {

using corvane::Json;
using namespace corvane::app;
using namespace corvane::protocol;

// Writes `pieces` to standard output with one writev where the pipe takes
// them all: the reader then wakes once for a whole line instead of once per
// piece, which on a busy machine costs more than the copying. Partial writes
// (a full pipe, a signal) continue where they stopped.
void write_out(std::initializer_list<std::string_view> pieces) {
  std::vector<iovec> left;
  for (auto piece : pieces) left.push_back({const_cast<char*>(piece.data()), piece.size()});
  std::size_t next = 0;
  while (next < left.size()) {
    ssize_t written = writev(STDOUT_FILENO, left.data() + next, static_cast<int>(left.size() - next));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return;  // the reader has gone; nothing else to do with the line
    auto count = static_cast<std::size_t>(written);
    for (; next < left.size() && count >= left[next].iov_len; ++next) count -= left[next].iov_len;
    if (next < left.size()) {
      left[next].iov_base = static_cast<char*>(left[next].iov_base) + count;
      left[next].iov_len -= count;
    }
  }
}

// Every line goes out whole under the lock, straight to the file descriptor
// (standard output's stdio buffer is not used for messages).
class Output final : public EventSink {
 public:
  void write(const Json& message) {
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    write_out({line, "\n"});
  }
  // {"id":…,"ok":…,"result"|"error":…} on one line; the reply's text is
  // written as it is, not copied into the line.
  void write_reply(const Json& id, Reply& reply) {
    std::string head = "{\"id\":" + id.dump(-1, ' ', false, Json::error_handler_t::replace) +
                       (reply.ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":");
    std::string value = take_value_text(reply, /*ensure_ascii=*/false);
    std::lock_guard lock(mutex_);
    write_out({head, value, "}\n"});
  }
  void emit(std::string_view name, const Json& payload) override { write(Json{{"event", name}, {"payload", payload}}); }

 private:
  std::mutex mutex_;
};

// Counts requests whose replies are not written yet.
class InFlight {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) drained_.notify_all();
  }
  void wait_until_drained() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable drained_;
  int count_ = 0;
};

void handle_line(const std::string& line, Dispatcher& dispatcher, Output& output, InFlight& in_flight) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  auto request = corvane::console::read_request(line);
  if (!request) return output.write(request.error());
  const Json& id = request->id;
  const std::string& name = request->command;
  const Json& args = request->args;

  in_flight.begin();
  bool handled = dispatcher.dispatch(name, args, [&output, &in_flight, id](Reply reply) {
    output.write_reply(id, reply);
    in_flight.end();
  });
  if (!handled) {
    output.write(corvane::console::error_reply(id, unknown_command_text(name)));
    in_flight.end();
  }
}

// A quit waits for the replies still owed, then finalises an active
// recording and exits. A second SIGINT/SIGTERM, or kQuitDeadline after the
// first, stops waiting: a command pinned on a peer that never answers must not
// keep the recording from being finalised.
constexpr auto kQuitDeadline = std::chrono::seconds(10);

std::once_flag finalise_once;

[[noreturn]] void finalise_and_exit(App& app) {
  std::call_once(finalise_once, [&] {
    finalize_on_quit(app);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  });
  // Another thread is already finalising; it ends the process.
  while (true) pause();
}

[[noreturn]] void shut_down(App& app, InFlight& in_flight) {
  in_flight.wait_until_drained();
  finalise_and_exit(app);
}

void watch_quit_signals(const sigset_t& quit_signals, App& app, InFlight& in_flight) {
  int signal_number = 0;
  sigwait(&quit_signals, &signal_number);
  corvane::log::info("corvane::console", "signal {} received; shutting down", signal_number);
  std::thread([&app, &in_flight] { shut_down(app, in_flight); }).detach();

  timespec deadline{std::chrono::duration_cast<std::chrono::seconds>(kQuitDeadline).count(), 0};
  siginfo_t info{};
  int again;
  while ((again = sigtimedwait(&quit_signals, &info, &deadline)) < 0 && errno == EINTR) {
  }
  if (again > 0) {
    corvane::log::warn("corvane::console", "signal {} received again; finalising without waiting for replies", again);
  } else {
    corvane::log::warn("corvane::console", "replies still owed after {} s; finalising without them",
                       std::chrono::duration_cast<std::chrono::seconds>(kQuitDeadline).count());
  }
  finalise_and_exit(app);
}

// A reply of megabytes is built in a buffer of megabytes that is freed once
// written. By default glibc hands such blocks back to the kernel (unmapped or
// trimmed off the heap), so the next big reply faults every page in afresh,
// which costs more than writing the reply. Freed memory up to these sizes stays
// with the process instead, ready for the next reply.
void keep_freed_memory_for_reuse() {
  constexpr int kMapAbove = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
  mallopt(M_TRIM_THRESHOLD, 2 * kMapAbove);
}

constexpr const char* kUsage =
    "Usage: corvane-console [--help] [--version]\n"
    "\n"
    "The Corvane core without windows. Reads one JSON request per line on standard\n"
    "input ({\"id\":1,\"cmd\":\"get_setting\",\"args\":{\"key\":\"theme\"}}) and writes one\n"
    "reply per request and every event on standard output, one JSON object a line.\n"
    "At the end of input it waits for running commands, finishes an active\n"
    "recording and exits.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  print the version and exit\n";

// Handles the command line; a value when the process should exit with it.
std::optional<int> handle_arguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::string_view argument = argv[1];
  if (argc == 2 && argument == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    auto version = corvane::app::version_text();
    std::printf("corvane-console %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }
  if (argc == 2) {
    std::fprintf(stderr, "corvane-console: unknown option '%s'\n\n%s", argv[1], kUsage);
  } else {
    std::fprintf(stderr, "corvane-console: too many arguments\n\n%s", kUsage);
  }
  return 2;
}

int run(int argc, char** argv) {
  if (auto status = handle_arguments(argc, argv)) return *status;

  // SIGINT and SIGTERM are taken by a thread of our own rather than a handler,
  // so the shutdown may lock and wait like any other code.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGINT);
  sigaddset(&quit_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A reply of megabytes (thousands of meetings) then crosses a pipe in a few
  // pieces instead of many 64 KiB ones, each a hand-over between processes.
  // Refused (and harmless) when standard output is no pipe.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  keep_freed_memory_for_reuse();

  auto app = set_up(corvane::platform::make_system_credential_store());
  if (!app) exit_fatally(app.error());

  auto output = std::make_shared<Output>();
  (*app)->events().add_sink(output);
  Dispatcher dispatcher((*app)->async_pool(), (*app)->long_pool());
  register_commands(**app, dispatcher);
  start_background_tasks(**app);

  InFlight in_flight;
  std::thread([&] { watch_quit_signals(quit_signals, **app, in_flight); }).detach();

  std::string line;
  while (std::getline(std::cin, line)) handle_line(line, dispatcher, *output, in_flight);
  shut_down(**app, in_flight);
  return 0;
}

}  // namespace

// What escapes the set-up (a thread that cannot be started, memory that runs
// out) is told on standard error rather than ending the process unexplained.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvane-console: %s\n", error.what());
    return 1;
  }
}
