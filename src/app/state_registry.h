// Process-wide shared objects, registered once and handed out by type.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace corvane::app {

// The readable name of a type, e.g. "corvane::db::Database", for errors.
std::string readable_type_name(const std::type_info& type);

template <class T>
std::string readable_type_name() {
  return readable_type_name(typeid(T));
}

class StateRegistry {
 public:
  // Registers `object` unless one of that type is already there; a second
  // registration is discarded. Returns whether it was registered.
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> objects_;
};

}  // namespace corvane::app
