// The few basics every module uses, in place of the standard library's
// containers: the core is compiled on every user's machine in every clean
// build, and these cost a fraction of what <string>, <vector>, <optional> and
// <variant> cost the compiler. Only what the core needs, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/standard.h"

// Checks what a caller owes, in the builds of the tests and the fuzz target:
// there a failed check aborts, so the test stops at the misuse. The build
// script defines NDEBUG, so users' builds carry no checks.
#ifdef NDEBUG
#define GATEWISE_ASSERT(condition) static_cast<void>(0)
#else
#define GATEWISE_ASSERT(condition) ((condition) ? static_cast<void>(0) : std::abort())
#endif

// For the few one-line functions every token goes through: the core is built
// without optimisation, where each would otherwise stay a call.
#if defined(__GNUC__) || defined(__clang__)
#define GATEWISE_INLINE [[gnu::always_inline]]
#else
#define GATEWISE_INLINE
#endif

namespace gatewise {

template <class T>
GATEWISE_INLINE constexpr T&& move(T& value) noexcept {
  return static_cast<T&&>(value);
}

template <class T>
GATEWISE_INLINE constexpr T exchange(T& target, T value) noexcept {
  T old = target;
  target = value;
  return old;
}

// Borrowed UTF-8 text: a pointer and a length.
struct Str {
  const char* ptr = "";
  size_t len = 0;

  constexpr Str() noexcept = default;
  GATEWISE_INLINE constexpr Str(const char* text, size_t length) noexcept : ptr(text), len(length) {}
  // The builtin (g++, clang and MSVC have it, usable in constant
  // expressions too) is folded for a literal even without optimisation,
  // where a loop of our own would count its bytes at every comparison.
  // NOLINTNEXTLINE(google-explicit-constructor): literals read as text
  GATEWISE_INLINE constexpr Str(const char* text) noexcept : ptr(text), len(__builtin_strlen(text)) {}

  GATEWISE_INLINE constexpr bool empty() const noexcept { return len == 0; }
  GATEWISE_INLINE constexpr const char* begin() const noexcept { return ptr; }
  GATEWISE_INLINE constexpr const char* end() const noexcept { return ptr + len; }
  GATEWISE_INLINE constexpr char operator[](size_t index) const noexcept {
    GATEWISE_ASSERT(index < len);
    return ptr[index];
  }

  // The text from `offset` on; empty when `offset` is past the end.
  constexpr Str from(size_t offset) const noexcept {
    return offset < len ? Str(ptr + offset, len - offset) : Str(ptr + len, 0);
  }
  constexpr bool starts_with(Str prefix) const noexcept {
    return prefix.len <= len && Str(ptr, prefix.len) == prefix;
  }
  constexpr bool contains(char ch) const noexcept {
    for (char c : *this)
      if (c == ch) return true;
    return false;
  }

  friend constexpr bool operator==(Str a, Str b) noexcept {
    if (a.len != b.len) return false;
    for (size_t i = 0; i < a.len; ++i)
      if (a.ptr[i] != b.ptr[i]) return false;
    return true;
  }
};

// Text of a bounded size held in place, for messages: appending past the
// capacity cuts the text short, it never writes out of bounds; in the checked
// builds a cut is a fault, since every message must fit. Only the first
// size_ bytes are ever read, so the rest is left unset: every result of the
// core carries a Text, and clearing each one would be wasted work.
// NOLINTBEGIN(cppcoreguidelines-pro-type-member-init)
class Text {
 public:
  // Room for the longest message the core writes, which the modules that
  // compose messages check as they compile.
  static constexpr size_t CAPACITY = 96;

  Text() noexcept = default;
  explicit Text(Str text) noexcept { append(text); }

  Text& append(Str text) noexcept {
    for (char c : text) append(c);
    return *this;
  }
  Text& append(char ch) noexcept {
    GATEWISE_ASSERT(size_ < CAPACITY);
    if (size_ < CAPACITY) data_[size_++] = ch;
    return *this;
  }
  // `value` in decimal, zero-padded to at least `width` digits.
  Text& append_number(uint64_t value, size_t width = 1) noexcept {
    char digits[20];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (size_t i = count; i < width; ++i) append('0');
    while (count > 0) append(digits[--count]);
    return *this;
  }

  Str view() const noexcept { return {data_, size_}; }

 private:
  char data_[CAPACITY];
  size_t size_ = 0;
};
// NOLINTEND(cppcoreguidelines-pro-type-member-init)

// A value or nothing. T must be default-constructible; the value is there,
// default-made, when the option is empty.
template <class T>
class Option {
 public:
  Option() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): as the standard optional
  Option(T value) : value_(move(value)), has_(true) {}

  GATEWISE_INLINE explicit operator bool() const noexcept { return has_; }
  // The value, which must be there.
  GATEWISE_INLINE T& operator*() noexcept {
    GATEWISE_ASSERT(has_);
    return value_;
  }
  GATEWISE_INLINE const T& operator*() const noexcept {
    GATEWISE_ASSERT(has_);
    return value_;
  }
  GATEWISE_INLINE T* operator->() noexcept { return &**this; }
  GATEWISE_INLINE const T* operator->() const noexcept { return &**this; }
  // Moves the value, which must be there, out and leaves the option empty.
  T take() noexcept {
    GATEWISE_ASSERT(has_);
    has_ = false;
    return move(value_);
  }

 private:
  T value_{};
  bool has_ = false;
};

namespace detail {
// A list's capacity doubled, from 16: most of the core's lists stay within
// that, so they are allocated once. A doubling whose count or bytes would
// wrap around aborts, in every build: a wrapped size would be a short buffer.
inline size_t doubled(size_t capacity, size_t element_size) {
  if (capacity > SIZE_MAX / 2 / element_size) std::abort();
  return capacity == 0 ? 16 : capacity * 2;
}
// `data` moved to `bytes` of storage, as realloc does; aborts when memory
// runs out.
inline void* reallocate(void* data, size_t bytes) {
  void* moved = std::realloc(data, bytes);
  if (moved == nullptr) std::abort();
  return moved;
}
}  // namespace detail

// A growable array of move-only or plain values. Growing moves the elements.
// It allocates with malloc and realloc, not operator new, so the core needs nothing of the
// C++ runtime library and links into the macro crate on every platform without
// one; like the compiler itself, it aborts when memory runs out.
template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(Vec&& other) noexcept
      : data_(exchange<T*>(other.data_, nullptr)),
        size_(exchange<size_t>(other.size_, 0)),
        capacity_(exchange<size_t>(other.capacity_, 0)) {}
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      release();
      data_ = exchange<T*>(other.data_, nullptr);
      size_ = exchange<size_t>(other.size_, 0);
      capacity_ = exchange<size_t>(other.capacity_, 0);
    }
    return *this;
  }
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  ~Vec() {
    clear();
    std::free(data_);
  }

  void push(T value) {
    if (size_ == capacity_) grow();
    new (data_ + size_) T(move(value));
    ++size_;
  }
  // Drops the elements from `size` on.
  void truncate(size_t size) noexcept {
    if constexpr (__is_trivially_copyable(T)) {
      if (size < size_) size_ = size;
    } else {
      while (size_ > size) data_[--size_].~T();
    }
  }
  void clear() noexcept { truncate(0); }

  GATEWISE_INLINE size_t size() const noexcept { return size_; }
  GATEWISE_INLINE bool empty() const noexcept { return size_ == 0; }
  GATEWISE_INLINE T& operator[](size_t index) noexcept {
    GATEWISE_ASSERT(index < size_);
    return data_[index];
  }
  GATEWISE_INLINE const T& operator[](size_t index) const noexcept {
    GATEWISE_ASSERT(index < size_);
    return data_[index];
  }
  T& back() noexcept {
    GATEWISE_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }
  GATEWISE_INLINE T* begin() noexcept { return data_; }
  GATEWISE_INLINE T* end() noexcept { return data_ + size_; }
  GATEWISE_INLINE const T* begin() const noexcept { return data_; }
  GATEWISE_INLINE const T* end() const noexcept { return data_ + size_; }

 private:
  // Elements that copy as bytes move with the storage; others one by one,
  // which is code for each such type.
  void grow() {
    const size_t capacity = detail::doubled(capacity_, sizeof(T));
    if constexpr (__is_trivially_copyable(T)) {
      data_ = static_cast<T*>(detail::reallocate(data_, capacity * sizeof(T)));
    } else {
      T* data = static_cast<T*>(detail::reallocate(nullptr, capacity * sizeof(T)));
      for (size_t i = 0; i < size_; ++i) {
        new (data + i) T(move(data_[i]));
        data_[i].~T();
      }
      std::free(data_);
      data_ = data;
    }
    capacity_ = capacity;
  }
  void release() noexcept {
    clear();
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace gatewise
