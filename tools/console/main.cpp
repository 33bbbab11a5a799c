// corvane-console: the core without windows. One JSON request per line on
// standard input, one reply per request and every event on standard output.
// Requests are read and sync commands run on the main thread; async replies
// are written from worker threads, so every write takes the output lock.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/dispatcher.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/strict_json.h"
#include "commands/registry.h"
#include "platform/credential_store.h"

namespace {

using corvane::Json;
using namespace corvane::app;

class Output final : public EventSink {
 public:
  void write(const Json& message) {
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // {"id":…,"ok":…,"result"|"error":…} on one line; the reply's text is
  // written as it is, not copied into the line.
  void write_reply(const Json& id, Reply& reply) {
    std::string head = "{\"id\":" + id.dump(-1, ' ', false, Json::error_handler_t::replace) +
                       (reply.ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":");
    std::string value = take_value_text(reply, /*ensure_ascii=*/false);
    std::lock_guard lock(mutex_);
    std::fwrite(head.data(), 1, head.size(), stdout);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputs("}\n", stdout);
    std::fflush(stdout);
  }
  void emit(std::string_view name, const Json& payload) override {
    write(Json{{"event", name}, {"payload", payload}});
  }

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

Json error_reply(const Json& id, std::string text) {
  return Json{{"id", id}, {"ok", false}, {"error", std::move(text)}};
}

void handle_line(const std::string& line, Dispatcher& dispatcher, Output& output, InFlight& in_flight) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  if (!corvane::json::nesting_within(line)) {
    return output.write(error_reply(nullptr, "Request refused: " + corvane::json::too_deep_text()));
  }
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return output.write(error_reply(nullptr, "Request is not valid JSON"));
  if (!request.is_object() || !request.contains("id") || !request.contains("cmd")) {
    return output.write(error_reply(nullptr, "Request needs \"id\" and \"cmd\""));
  }
  Json id = request["id"];
  if (!request["cmd"].is_string()) return output.write(error_reply(id, "\"cmd\" must be a string"));
  std::string name = request["cmd"].get<std::string>();
  Json args = request.contains("args") ? request["args"] : Json::object();

  in_flight.begin();
  bool handled = dispatcher.dispatch(name, args, [&output, &in_flight, id](Reply reply) {
    output.write_reply(id, reply);
    in_flight.end();
  });
  if (!handled) {
    output.write(error_reply(id, unknown_command_text(name)));
    in_flight.end();
  }
}

std::once_flag shutdown_once;

[[noreturn]] void shut_down(App& app, InFlight& in_flight) {
  std::call_once(shutdown_once, [&] {
    in_flight.wait_until_drained();
    finalize_on_quit(app);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  });
  // Another thread is already shutting down; it ends the process.
  while (true) pause();
}

}  // namespace

int main() {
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

  auto app = set_up(corvane::platform::make_system_credential_store());
  if (!app) exit_fatally(app.error());

  auto output = std::make_shared<Output>();
  (*app)->events().add_sink(output);
  Dispatcher dispatcher(**app);
  corvane::commands::register_all(dispatcher);
  start_background_tasks(**app);

  InFlight in_flight;
  std::thread([&] {
    int signal_number = 0;
    sigwait(&quit_signals, &signal_number);
    corvane::log::info("corvane::console", "signal {} received; shutting down", signal_number);
    shut_down(**app, in_flight);
  }).detach();

  std::string line;
  while (std::getline(std::cin, line)) handle_line(line, dispatcher, *output, in_flight);
  shut_down(**app, in_flight);
}
