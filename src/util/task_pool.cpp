#include "util/task_pool.h"

#include "util/log.h"

namespace corvane::util {

TaskPool::TaskPool(std::string name, std::size_t workers)
    : name_(std::move(name)), max_workers_(workers ? workers : 1) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // No worker is added once stopping_ is set, so the list is stable here.
  for (auto& worker : workers_) worker.join();
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_ && workers_.empty()) {
    log::error("corvane::util::task_pool", "task posted to {} after it stopped; dropped", name_);
    return;
  }
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || workers_.size() >= max_workers_ || stopping_) {
    wake_.notify_one();
    return;
  }
  workers_.emplace_back([this] { worker_loop(); });
}

void TaskPool::worker_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) break;  // stopping, and nothing left to do
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      // A task must not take the worker down with it; report and go on.
      log::error("corvane::util::task_pool", "task on {} failed: {}", name_, e.what());
    }
    task = nullptr;  // what the task holds is released before the next wait
    lock.lock();
  }
}

}  // namespace corvane::util
