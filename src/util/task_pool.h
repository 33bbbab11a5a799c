// A fixed number of worker threads and a queue. Work beyond what the workers
// can take waits its turn, so a burst of tasks never becomes a burst of
// threads. Pools are partitioned by the kind of work (see App), so long jobs
// never fill the workers that answer short commands.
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

namespace corvane::util {

class TaskPool {
 public:
  // Workers start as work arrives, up to `workers`, and stay until the pool
  // goes.
  TaskPool(std::string name, std::size_t workers);
  // Lets the workers finish everything queued (tasks may still post more),
  // then joins them.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // Runs `work` on the pool; the future carries its result. A task of this
  // pool must not wait for such a future of the same pool: with every worker
  // waiting, nothing would run the work.
  template <class F>
  [[nodiscard]] auto submit(F work) -> std::future<std::invoke_result_t<F>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

  std::size_t max_workers() const { return max_workers_; }

 private:
  void worker_loop();

  std::string name_;
  std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane::util
