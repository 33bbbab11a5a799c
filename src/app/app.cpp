#include "app/app.h"

namespace corvane::app {

App::App(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

App::~App() {
  std::lock_guard lock(background_mutex_);
  for (auto& task : background_) task.request_stop();
}

void App::spawn_background(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(background_mutex_);
  background_.emplace_back(std::move(task));
}

}  // namespace corvane::app
