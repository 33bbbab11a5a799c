// The one error type of the core. Failures travel as values (Result<T>) and
// leave the core only as their display text.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace corvane {

enum class ErrorKind { Db, Io, Audio, General };

class AppError {
 public:
  AppError(ErrorKind kind, std::string content) : kind_(kind), content_(std::move(content)) {}

  static AppError db(std::string text) { return {ErrorKind::Db, std::move(text)}; }
  static AppError io(std::string text) { return {ErrorKind::Io, std::move(text)}; }
  static AppError audio(std::string text) { return {ErrorKind::Audio, std::move(text)}; }
  static AppError general(std::string text) { return {ErrorKind::General, std::move(text)}; }

  ErrorKind kind() const { return kind_; }
  const std::string& content() const { return content_; }
  // "Database error: …", "IO error: …", "Audio error: …" or the text alone.
  std::string display() const;

 private:
  ErrorKind kind_;
  std::string content_;
};

// A value or the error that prevented it. [[nodiscard]] on the type makes
// every function that returns one warn when its result is dropped; a call
// whose failure is really of no interest says so with (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
 public:
  using Base = std::expected<T, AppError>;
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

// The system's text for errno values, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
inline std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace corvane

// Early return of a failure, the way `?` reads elsewhere:
//   CORVANE_TRY(meeting, db.get_meeting(id));   // declares `meeting`
//   CORVANE_CHECK(db.delete_meeting(id));        // for Result<void>
// `name` declares a variable, so it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define CORVANE_TRY(name, expression)                                             \
  auto name##_result_ = (expression);                                             \
  if (!name##_result_) return ::corvane::fail(std::move(name##_result_).error()); \
  auto name = std::move(*name##_result_)
// NOLINTEND(bugprone-macro-parentheses)

#define CORVANE_CHECK(expression)                                                                  \
  do {                                                                                             \
    if (auto status_ = (expression); !status_) return ::corvane::fail(std::move(status_).error()); \
  } while (false)
