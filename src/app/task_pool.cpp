// Workers are detached; the destructor waits until every one has left.
#include "app/task_pool.h"

#include <chrono>

#include "app/log.h"

namespace corvane::app {

namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(30);
}

TaskPool::TaskPool(std::string name, std::size_t kept_workers)
    : name_(std::move(name)), kept_workers_(kept_workers) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return live_ == 0; });
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  ++live_;
  std::thread([this] { worker_loop(); }).detach();
}

void TaskPool::worker_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    bool woken = wake_.wait_for(lock, kIdleTimeout, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty() && (stopping_ || (!woken && live_ > kept_workers_))) break;
    if (queue_.empty()) continue;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      // A task must not take the worker down with it; report and go on.
      log::error("corvane::app::task_pool", "task on {} failed: {}", name_, e.what());
    }
    lock.lock();
  }
  --live_;
  if (live_ == 0) all_gone_.notify_all();
}

}  // namespace corvane::app
