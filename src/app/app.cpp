#include "app/app.h"

#include <cxxabi.h>

#include <cstdlib>

namespace corvane::app {

std::string readable_type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}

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
