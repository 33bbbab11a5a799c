/*
 * Formats AppError messages with a prefix for their kind, and turns an errno value into its system
 * text with the number appended.
 */
#include "app/error.h"

#include <cstring>
#include <fmt/format.h>

namespace corvane {

std::string AppError::display() const {
  switch (kind_) {
    case ErrorKind::Db: return "Database error: " + content_;
    case ErrorKind::Io: return "IO error: " + content_;
    case ErrorKind::Audio: return "Audio error: " + content_;
    case ErrorKind::General: return content_;
  }
  return content_;
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The text pointer is whatever strerror_r returns, which need not be buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace corvane
