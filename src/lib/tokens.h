// The compiler's token model as the core sees it: move-only owners of host
// handles. A token the core passes on goes back to the host by its handle, so
// its span, its text and any doc comment it came from are never re-created.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "lib/bridge.h"

namespace gatewise {

class TokenStream;
class TokenTree;

class Span {
 public:
  static Span call_site() noexcept;
  explicit Span(SpanHandle handle) noexcept : handle_(handle) {}
  SpanHandle handle() const noexcept { return handle_; }
  friend bool operator==(Span, Span) = default;

 private:
  SpanHandle handle_;
};

enum class Delimiter : uint32_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint32_t { Alone = 0, Joint = 1 };

namespace detail {
// Owns one host handle and gives it back with the host call `Drop` when it
// goes; 0 owns nothing.
template <void (*GatewiseHost::*Drop)(void*, uint32_t)>
class Owned {
 public:
  explicit Owned(uint32_t handle) noexcept : handle_(handle) {}
  Owned(Owned&& other) noexcept : handle_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  ~Owned() { reset(); }

  uint32_t get() const noexcept { return handle_; }
  uint32_t release() noexcept { return std::exchange(handle_, 0); }

 private:
  void reset() noexcept {
    if (handle_ != 0) bridge::call(Drop, release());
  }
  uint32_t handle_;
};

// The part every kind of tree shares: its handle and its span.
class TreeHandleOwner {
 public:
  explicit TreeHandleOwner(TreeHandle handle) noexcept : handle_(handle) {}

  TreeHandle handle() const noexcept { return handle_.get(); }
  TreeHandle release() noexcept { return handle_.release(); }
  Span span() const noexcept;
  void set_span(Span span) noexcept;

 private:
  Owned<&GatewiseHost::tree_drop> handle_;
};
}  // namespace detail

class Group : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  // The whole span is the call site, as are the open and close spans.
  static Group new_(Delimiter delimiter, TokenStream stream) noexcept;
  Delimiter delimiter() const noexcept;
  // A new stream over the group's contents; the group itself is unchanged.
  TokenStream stream() const noexcept;
};

class Ident : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  // A plain identifier, never a raw one.
  static Ident new_(std::string_view text, Span span) noexcept;
  // As displayed: a raw identifier keeps its r# prefix.
  std::string_view text() const noexcept;
};

class Punct : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  static Punct new_(char ch, Spacing spacing) noexcept;
  char32_t as_char() const noexcept;
  Spacing spacing() const noexcept;
};

class Literal : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  // A string literal whose value is exactly `text`.
  static Literal string(std::string_view text) noexcept;
  // As written in the source.
  std::string_view text() const noexcept;
};

class TokenTree {
 public:
  TokenTree(Group group) noexcept : value_(std::move(group)) {}
  TokenTree(Ident ident) noexcept : value_(std::move(ident)) {}
  TokenTree(Punct punct) noexcept : value_(std::move(punct)) {}
  TokenTree(Literal literal) noexcept : value_(std::move(literal)) {}
  // Takes ownership of a handle the host gave out.
  static TokenTree adopt(TreeHandle handle) noexcept;

  const Group* group() const noexcept { return std::get_if<Group>(&value_); }
  const Ident* ident() const noexcept { return std::get_if<Ident>(&value_); }
  const Punct* punct() const noexcept { return std::get_if<Punct>(&value_); }
  const Literal* literal() const noexcept { return std::get_if<Literal>(&value_); }

  // The group if this is one; the tree is left empty.
  std::optional<Group> take_group() && noexcept;
  std::optional<Literal> take_literal() && noexcept;

  bool is_punct(char ch) const noexcept;
  bool is_group(Delimiter delimiter) const noexcept;
  // True for an identifier displayed exactly as `text`.
  bool is_ident(std::string_view text) const noexcept;

  Span span() const noexcept;
  TreeHandle release() && noexcept;

 private:
  std::variant<Group, Ident, Punct, Literal> value_;
};

class TokenStreamIter {
 public:
  explicit TokenStreamIter(IterHandle handle) noexcept : handle_(handle) {}

  // The next top-level tree; a group, invisible or not, is one tree.
  std::optional<TokenTree> next() noexcept;

 private:
  detail::Owned<&GatewiseHost::iter_drop> handle_;
};

class TokenStream {
 public:
  TokenStream() noexcept;
  explicit TokenStream(TokenTree tree) noexcept;  // TokenStream::from
  // Takes ownership of a handle the host gave out.
  static TokenStream adopt(StreamHandle handle) noexcept;

  bool is_empty() const noexcept;
  void push(TokenTree tree) noexcept;
  // Appends every top-level tree of `other`, as they are.
  void append(TokenStream other) noexcept;
  TokenStreamIter into_iter() && noexcept;
  StreamHandle release() && noexcept { return handle_.release(); }

 private:
  struct Adopt {};
  TokenStream(Adopt, StreamHandle handle) noexcept : handle_(handle) {}
  detail::Owned<&GatewiseHost::stream_drop> handle_;
};

}  // namespace gatewise
