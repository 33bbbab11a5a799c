// The application handle: what every command may use besides its JSON
// arguments — the data directory, the shared objects, event broadcast and the
// three worker pools.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/error.h"
#include "app/events.h"
#include "app/json.h"
#include "app/state_registry.h"
#include "app/task_pool.h"

namespace corvane::app {

class App {
 public:
  explicit App(std::filesystem::path data_dir);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path recordings_dir() const { return data_dir_ / "recordings"; }
  std::filesystem::path models_dir() const { return data_dir_ / "models"; }

  StateRegistry& state() { return state_; }
  EventBus& events() { return events_; }
  void emit(std::string_view event, const Json& payload) { events_.emit(event, payload); }

  // Short asynchronous commands (recording control, status checks, overlay
  // sizing): they answer while long jobs run.
  TaskPool& async_pool() { return async_pool_; }
  // Commands that run for minutes: downloads, pulls, transcription and
  // summaries. They may wait for the blocking pool, never the other way.
  TaskPool& long_pool() { return long_pool_; }
  // Long CPU or blocking jobs: audio loading, Whisper, installs. These wait
  // for no other pool.
  TaskPool& blocking_pool() { return blocking_pool_; }

  // The shared object of type T, or the error that it is not registered.
  template <class T>
  Result<std::shared_ptr<T>> require() const {
    if (auto object = state_.find<T>()) return object;
    return fail(AppError::general("Shared state not registered: " + readable_type_name<T>()));
  }

  // A task that lives as long as the process (or until the App goes away,
  // when it is asked to stop through its stop token).
  void spawn_background(std::function<void(std::stop_token)> task);

 private:
  std::filesystem::path data_dir_;
  StateRegistry state_;
  EventBus events_;
  // Destroyed in reverse: the command pools drain first, while the blocking
  // pool that their tasks hand work to is still there.
  TaskPool blocking_pool_{"blocking", 2};
  TaskPool long_pool_{"long", 4};
  TaskPool async_pool_{"async", 4};
  std::mutex background_mutex_;
  std::vector<std::jthread> background_;
};

}  // namespace corvane::app
