// Starting a task that lives as long as the process: the composition root
// owns such tasks and asks them to stop, through their stop token, when it
// goes; the subsystems that need one are handed this function.
#pragma once

#include <functional>
#include <stop_token>

namespace corvane::util {

using BackgroundTask = std::function<void(std::stop_token)>;
using StartBackground = std::function<void(BackgroundTask)>;

}  // namespace corvane::util
