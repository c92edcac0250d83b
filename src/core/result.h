// Errors as values: a Result<T> holds either a value or an error text, and a
// Status holds only the error text (empty when fine). Error texts follow the
// shape "what failed: which path: why". Both are [[nodiscard]]: a caller
// that has no use for a failure says so with a (void) cast and a reason.
#ifndef TALLYBOX_CORE_RESULT_H_
#define TALLYBOX_CORE_RESULT_H_

#include <optional>
#include <string>
#include <utility>

namespace tallybox::core {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  const std::string& error() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
  std::string message_;
  bool failed_ = false;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose, so a function can `return value;` or `return Status`.
  Result(T value) : value_(std::move(value)) {}       // NOLINT
  Result(Status error) : error_(std::move(error)) {}  // NOLINT
  static Result Error(std::string message) { return Result(Status::Error(std::move(message))); }

  bool ok() const { return value_.has_value(); }
  const std::string& error() const { return error_.error(); }
  const Status& status() const { return error_; }

  // REQUIRES: ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Status error_;
};

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_RESULT_H_
