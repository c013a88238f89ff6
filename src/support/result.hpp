// Errors of the core: a kind (which the Python layer maps to an exception class, in one switch
// that names every kind) and a text. Operations return a Result where failure is expected and
// throw Exception for internal faults and for the errors their callers cannot handle.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace selvarin {

enum class ErrorKind : std::uint8_t {
  Value,           // bad input value
  Runtime,         // an operation that cannot be carried out
  Key,             // a missing key in a keyed collection
  Type,            // a value of the wrong kind
  NotImplemented,  // a path the system does not offer
  Fault,           // a broken invariant or an expected value that is missing
  Memory,          // a result too large to hold
};

struct Error {
  ErrorKind kind = ErrorKind::Fault;
  std::string message;

  static Error value(std::string text) { return {ErrorKind::Value, std::move(text)}; }
  static Error runtime(std::string text) { return {ErrorKind::Runtime, std::move(text)}; }
  static Error key(std::string text) { return {ErrorKind::Key, std::move(text)}; }
  static Error type(std::string text) { return {ErrorKind::Type, std::move(text)}; }
  static Error not_implemented(std::string text) {
    return {ErrorKind::NotImplemented, std::move(text)};
  }
  static Error fault(std::string text) { return {ErrorKind::Fault, std::move(text)}; }
  static Error memory(std::string text) { return {ErrorKind::Memory, std::move(text)}; }
};

// The thrown form of an Error.
class Exception : public std::exception {
 public:
  explicit Exception(Error error) : error_(std::move(error)) {}
  const Error& error() const noexcept { return error_; }
  const char* what() const noexcept override { return error_.message.c_str(); }

 private:
  Error error_;
};

// Raises an internal fault; the Python layer turns it into the fault exception.
[[noreturn]] inline void raise_fault(std::string text) {
  throw Exception(Error::fault(std::move(text)));
}

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  // The value, or the error thrown as an Exception.
  T value_or_throw() && {
    if (!has_value()) throw Exception(std::move(*this).error());
    return std::move(*this).value();
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  void value_or_throw() && {
    if (error_) throw Exception(std::move(*error_));
  }

 private:
  std::optional<Error> error_;
};

}  // namespace selvarin
