// A diagnostic in the user's macro input, and the result type that carries it.
#pragma once

#include "base/base.h"
#include "model/model.h"

namespace gatewise {

// A message shown by the compiler over the range from `begin` to `end`.
class Error {
 public:
  Error() noexcept = default;
  // Out of line: an error is copied at each step it goes up, and a Text
  // copied in place at every one of them is much code for a rare path. It is
  // never assigned.
  Error(const Error& other) noexcept;
  Error& operator=(const Error& other) = delete;
  static Error new_(Span span, Str message) { return new2(span, span, message); }
  static Error new_(Span span, const Text& message) { return new2(span, span, message); }
  // From the start of `begin` to the end of `end`.
  static Error new2(Span begin, Span end, Str message) { return Error(begin, end, Text(message)); }
  static Error new2(Span begin, Span end, const Text& message) { return Error(begin, end, message); }

  // `compile_error ! { "message" }`, which the compiler reports from begin to
  // end. Only entry::run makes it, once for every body.
  TokenStream into_compile_error() &&;

 private:
  Error(Span begin, Span end, const Text& message) : begin_(begin), end_(end), message_(message) {}
  Span begin_;
  Span end_;
  Text message_;
};

// Either a value or the Error that prevented it. Results must be looked at,
// and only the side that is there may be taken.
// T must be default-constructible: the slot it does not fill stays default.
template <class T>
class [[nodiscard]] Expected {
 public:
  // NOLINTBEGIN(google-explicit-constructor): a value or an error converts
  // By reference, as a value passed by value would be one more temporary at
  // every return.
  Expected(T&& value) : value_(move(value)), ok_(true) {}
  Expected(const T& value) : value_(value), ok_(true) {}
  Expected(const Error& error) : error_(error) {}
  // NOLINTEND(google-explicit-constructor)

  GATEWISE_INLINE explicit operator bool() const noexcept { return ok_; }
  GATEWISE_INLINE T& operator*() & noexcept {
    GATEWISE_ASSERT(ok_);
    return value_;
  }
  GATEWISE_INLINE T* operator->() noexcept {
    GATEWISE_ASSERT(ok_);
    return &value_;
  }
  T take() && {
    GATEWISE_ASSERT(ok_);
    return move(value_);
  }
  Error take_error() && {
    GATEWISE_ASSERT(!ok_);
    return error_;
  }

 private:
  T value_{};
  Error error_;
  bool ok_ = false;
};

// The result of a step that gives nothing but may fail; success is spelled
// `Expected<void>::success()`.
template <>
class [[nodiscard]] Expected<void> {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): an error converts
  Expected(const Error& error) : error_(error), failed_(true) {}
  static Expected success() { return Expected(); }

  GATEWISE_INLINE explicit operator bool() const noexcept { return !failed_; }
  Error take_error() && {
    GATEWISE_ASSERT(failed_);
    return error_;
  }

 private:
  Expected() = default;
  Error error_;
  bool failed_ = false;
};

}  // namespace gatewise
