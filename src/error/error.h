// A diagnostic in the user's macro input, and the result type that carries it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lib/tokens.h"

namespace gatewise {

// A message shown by the compiler over the range from `begin` to `end`.
class Error {
 public:
  static Error new_(Span span, std::string_view message) { return new2(span, span, message); }
  static Error new2(Span begin, Span end, std::string_view message) {
    return Error(begin, end, std::string(message));
  }
  // Spans the contents of `group` without its delimiters (the whole group when empty).
  static Error group(Group group, std::string_view message);

  Span begin() const noexcept { return begin_; }
  Span end() const noexcept { return end_; }
  const std::string& message() const noexcept { return message_; }

  // `compile_error ! { "message" }`, which the compiler reports from begin to end.
  TokenStream into_compile_error() &&;

 private:
  Error(Span begin, Span end, std::string message) : begin_(begin), end_(end), message_(std::move(message)) {}
  Span begin_;
  Span end_;
  std::string message_;
};

// Either a value or the Error that prevented it. Results must be looked at.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : value_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const noexcept { return value_.index() == 0; }
  T& operator*() & noexcept { return *std::get_if<0>(&value_); }
  T* operator->() noexcept { return std::get_if<0>(&value_); }
  T take() && { return std::move(*std::get_if<0>(&value_)); }
  Error take_error() && { return std::move(*std::get_if<1>(&value_)); }

 private:
  std::variant<T, Error> value_;
};

// The result of a step that gives nothing but may fail.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}
  static Expected success() { return {}; }

  explicit operator bool() const noexcept { return !error_.has_value(); }
  Error take_error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace gatewise
