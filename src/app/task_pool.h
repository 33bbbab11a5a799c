// A pool of worker threads that grows when every worker is busy, so a long
// task (a transcription, a model download) never starves a short one. Idle
// workers beyond the first few leave after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvane::app {

class TaskPool {
 public:
  explicit TaskPool(std::string name, std::size_t kept_workers = 2);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // Runs `work` on the pool; the future carries its result.
  template <class F>
  auto submit(F work) -> std::future<std::invoke_result_t<F>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

 private:
  void worker_loop();

  std::string name_;
  std::size_t kept_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
  std::condition_variable all_gone_;
};

}  // namespace corvane::app
