// Environment variables this process sets for libraries it runs in itself
// (WebKit's tuning, say), which the programs it starts must not inherit: a
// browser opened for the user is not ours to tune.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

// Leaves `name` out of every program started from here on. Call before any
// other thread starts, as when setting the variable.
void keep_from_child_processes(std::string name);

// The environment for a program to start: ours without those variables.
// Points into this process's environment; null-terminated.
std::vector<char*> child_environment();

}  // namespace corvane::platform
