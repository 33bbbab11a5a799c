// One run of a job per key at a time: a caller that finds the key's job
// already running waits for that run's outcome instead of starting another
// (two downloads of one file would write the same partial file). Every run's
// outcome is settled, also when the job throws: the exception then reaches
// the caller that ran it and every caller waiting on it, and the next call
// runs the job afresh.
#pragma once

#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::util {

template <class Key, class Value>
class SingleFlight {
 public:
  // Runs `job` for `key`, or waits for the run of it already going on.
  // `on_join` is called (before waiting) when the caller joins such a run.
  template <class Job, class OnJoin>
  Value run(const Key& key, Job&& job, OnJoin&& on_join) {
    std::promise<Value> outcome;
    std::shared_future<Value> earlier;
    {
      std::lock_guard lock(mutex_);
      if (auto found = running_.find(key); found != running_.end()) {
        earlier = found->second;
      } else {
        running_.emplace(key, outcome.get_future().share());
      }
    }
    if (earlier.valid()) {
      on_join();
      return earlier.get();
    }
    std::optional<Value> value;
    try {
      value.emplace(std::forward<Job>(job)());
    } catch (...) {
      finish(key);
      outcome.set_exception(std::current_exception());
      throw;
    }
    finish(key);
    outcome.set_value(*value);
    return std::move(*value);
  }

 private:
  void finish(const Key& key) {
    std::lock_guard lock(mutex_);
    running_.erase(key);
  }

  std::mutex mutex_;
  std::map<Key, std::shared_future<Value>> running_;
};

}  // namespace corvane::util
