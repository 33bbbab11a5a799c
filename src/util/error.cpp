/*
 * Builds the text an error is shown with, prefixed by its kind, and the system's wording for an
 * errno value.
 */
#include "util/error.h"

#include <fmt/format.h>

#include <system_error>

namespace corvane {

std::string AppError::display() const {
  switch (kind_) {
    case ErrorKind::Db: return "Database error: " + content_;
    case ErrorKind::Io: return "IO error: " + content_;
    case ErrorKind::Audio: return "Audio error: " + content_;
    case ErrorKind::General: return content_;
  }
  // Reached only for a kind outside the four enumerators.
  return content_;
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

}  // namespace corvane
