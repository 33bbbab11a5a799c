// The database and the settings store are absent where the core runs without
// a database (as some tests run it): what needs them then answers
// "Database is not open".
#pragma once

#include <memory>

#include "util/error.h"

namespace corvane::db {

template <class Store>
Result<std::shared_ptr<Store>> opened(std::shared_ptr<Store> store) {
  if (!store) return fail(AppError::general("Database is not open"));
  return store;
}

}  // namespace corvane::db
