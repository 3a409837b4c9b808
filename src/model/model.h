// The compiler's token model as the core sees it: move-only owners of host
// handles. A token the core passes on goes back to the host by its handle, so
// its span, its text and any doc comment it came from are never re-created.
#pragma once

#include "base/base.h"
#include "bridge/bridge.h"

namespace gatewise {

class Token;
class TokenStream;
class TokenTree;

class Span {
 public:
  static Span call_site() noexcept { return Span(bridge::call_site()); }
  GATEWISE_INLINE Span() noexcept = default;
  GATEWISE_INLINE explicit Span(SpanHandle handle) noexcept : handle_(handle) {}
  GATEWISE_INLINE SpanHandle handle() const noexcept { return handle_; }
  GATEWISE_INLINE friend bool operator==(Span a, Span b) noexcept { return a.handle_ == b.handle_; }

 private:
  SpanHandle handle_{};
};

using bridge::Delimiter;
using bridge::Spacing;

namespace detail {
// Owns one host handle and gives it back with the host call `Drop` when it
// goes; 0 owns nothing.
template <class Handle, void (*GatewiseHost::*Drop)(void*, Handle)>
class Owned {
 public:
  GATEWISE_INLINE Owned() noexcept = default;
  GATEWISE_INLINE explicit Owned(Handle handle) noexcept : handle_(handle) {}
  GATEWISE_INLINE Owned(Owned&& other) noexcept : handle_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  ~Owned() { reset(); }

  GATEWISE_INLINE Handle get() const noexcept { return handle_; }
  GATEWISE_INLINE explicit operator bool() const noexcept { return handle_ != Handle{}; }
  GATEWISE_INLINE Handle release() noexcept { return exchange<Handle>(handle_, Handle{}); }

 private:
  void reset() noexcept {
    if (handle_ != Handle{}) bridge::call(Drop, release());
  }
  Handle handle_{};
};

// The part every kind of tree shares: its handle and its span.
class TreeHandleOwner {
 public:
  TreeHandleOwner() noexcept = default;
  explicit TreeHandleOwner(TreeHandle handle) noexcept : handle_(handle) {}

  GATEWISE_INLINE TreeHandle handle() const noexcept { return handle_.get(); }
  GATEWISE_INLINE TreeHandle release() noexcept { return handle_.release(); }
  Span span() const noexcept;

 private:
  Owned<TreeHandle, &GatewiseHost::tree_drop> handle_;
};
}  // namespace detail

class Group : public detail::TreeHandleOwner {
 public:
  Group() noexcept = default;
  Group(TreeHandle handle, Delimiter delimiter) noexcept : TreeHandleOwner(handle), delimiter_(delimiter) {}
  // The whole span is the call site, as are the open and close spans. Made
  // as a stream of one group, so it costs a few host calls: for tests.
  static Group new_(Delimiter delimiter, TokenStream stream) noexcept;
  Delimiter delimiter() const noexcept { return delimiter_; }
  // A new stream over the group's contents; the group itself is unchanged.
  TokenStream stream() const noexcept;

 private:
  Delimiter delimiter_ = Delimiter::None;
};

class Ident : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  // A plain identifier, never a raw one.
  static Ident new_(Str text, Span span) noexcept;
  // As displayed: a raw identifier keeps its r# prefix.
  Str text() const noexcept;

 private:
  // The host's text, asked for once: it stays valid until the call ends.
  mutable Option<Str> text_;
};

class Punct : public detail::TreeHandleOwner {
 public:
  Punct() noexcept = default;
  Punct(TreeHandle handle, char32_t ch, Spacing spacing) noexcept
      : TreeHandleOwner(handle), ch_(ch), spacing_(spacing) {}
  char32_t as_char() const noexcept { return ch_; }
  Spacing spacing() const noexcept { return spacing_; }

 private:
  char32_t ch_ = 0;
  Spacing spacing_ = Spacing::Alone;
};

class Literal : public detail::TreeHandleOwner {
 public:
  using TreeHandleOwner::TreeHandleOwner;
  // As written in the source.
  Str text() const noexcept;

 private:
  mutable Option<Str> text_;
};

// One of the four kinds of tree, or no tree at all (default-made, or after
// a take_ or release).
class TokenTree {
 public:
  TokenTree() noexcept : none_() {}
  // Each kind is a tree, as in proc_macro; of the union, only the member
  // that holds the tree is made.
  // NOLINTBEGIN(google-explicit-constructor,cppcoreguidelines-pro-type-member-init)
  TokenTree(Group group) noexcept : kind_(Kind::Group), group_(move(group)) {}
  TokenTree(Ident ident) noexcept : kind_(Kind::Ident), ident_(move(ident)) {}
  TokenTree(Punct punct) noexcept : kind_(Kind::Punct), punct_(move(punct)) {}
  TokenTree(Literal literal) noexcept : kind_(Kind::Literal), literal_(move(literal)) {}
  // NOLINTEND(google-explicit-constructor,cppcoreguidelines-pro-type-member-init)
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(TokenTree&& other) noexcept;
  TokenTree(const TokenTree&) = delete;
  TokenTree& operator=(const TokenTree&) = delete;
  ~TokenTree();

  // Takes ownership of a tree the host handed out; none for a 0 handle.
  static TokenTree adopt(TreeInfo info) noexcept;
  // The first tree of `stream`, the rest dropped: how a single new tree is
  // made, since the host makes new tokens only as streams (stream_build).
  static TokenTree only_tree(TokenStream stream) noexcept;

  explicit operator bool() const noexcept { return kind_ != Kind::None; }
  const Group* group() const noexcept { return kind_ == Kind::Group ? &group_ : nullptr; }
  const Ident* ident() const noexcept { return kind_ == Kind::Ident ? &ident_ : nullptr; }
  const Punct* punct() const noexcept { return kind_ == Kind::Punct ? &punct_ : nullptr; }
  const Literal* literal() const noexcept { return kind_ == Kind::Literal ? &literal_ : nullptr; }

  // The group if this is one; the tree is left empty.
  Option<Group> take_group() && noexcept;
  Option<Literal> take_literal() && noexcept;

  bool is_punct(char ch) const noexcept;
  bool is_group(Delimiter delimiter) const noexcept;
  // True for an identifier displayed exactly as `text`.
  bool is_ident(Str text) const noexcept;

  Span span() const noexcept;
  TreeHandle release() && noexcept;

 private:
  enum class Kind : uint8_t { None, Group, Ident, Punct, Literal };
  const detail::TreeHandleOwner* owner() const noexcept;
  detail::TreeHandleOwner* owner() noexcept;
  // Moves `other`'s tree into this empty one; `other` is left empty.
  void take(TokenTree& other) noexcept;
  void destroy() noexcept;

  Kind kind_ = Kind::None;
  union {
    char none_;
    Group group_;
    Ident ident_;
    Punct punct_;
    Literal literal_;
  };
};

class TokenStreamIter {
 public:
  TokenStreamIter() noexcept = default;
  explicit TokenStreamIter(IterHandle handle) noexcept : handle_(handle) {}

  // The next top-level tree, or none at the end, after which the iterator
  // holds nothing; a group, invisible or not, is one tree.
  TokenTree next() noexcept;
  // The same tree read as a Token, for what it says: the host keeps no tree.
  Token read() noexcept;

 private:
  detail::Owned<IterHandle, &GatewiseHost::iter_drop> handle_;
};

// A token read for what it says and given back to the host at once: the view
// a parser has of a token it never passes on (a selector's), which costs one
// host call and leaves no tree to drop. Its span is for a message; a group
// comes with an iterator over its contents. Default-made, it is the end.
class Token {
 public:
  Token() noexcept = default;
  // The token moved from is the end.
  Token(Token&& other) noexcept;
  Token& operator=(Token&& other) noexcept;
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  ~Token() = default;
  // Takes what the host read; the end for a 0 span.
  static Token adopt(TreeRead read) noexcept;

  GATEWISE_INLINE explicit operator bool() const noexcept { return span_ != Span(); }
  GATEWISE_INLINE bool is_ident() const noexcept { return *this && kind_ == bridge::Kind::Ident; }
  GATEWISE_INLINE bool is_literal() const noexcept { return *this && kind_ == bridge::Kind::Literal; }
  bool is_punct(char ch) const noexcept;
  bool is_group(Delimiter delimiter) const noexcept;
  // True for an identifier displayed exactly as `text`.
  bool is_ident(Str text) const noexcept { return is_ident() && text_ == text; }
  // An identifier's text as displayed, a literal's as written; else empty.
  GATEWISE_INLINE Str text() const noexcept { return text_; }
  // A punct's spacing; Alone for any other token.
  GATEWISE_INLINE Spacing spacing() const noexcept { return spacing_; }
  // The call site at the end.
  Span span() const noexcept { return *this ? span_ : Span::call_site(); }
  // A group's contents; nothing for any other token.
  TokenStreamIter take_contents() && noexcept { return move(contents_); }

 private:
  Str text_;
  bridge::Kind kind_ = bridge::Kind::Group;
  uint32_t value_ = 0;
  Spacing spacing_ = Spacing::Alone;
  Span span_;
  TokenStreamIter contents_;
};

// A stream the host holds. An empty stream holds no handle until something
// is pushed into it, so building and passing on nothing costs no host call.
class TokenStream {
 public:
  TokenStream() noexcept = default;
  explicit TokenStream(TokenTree tree) noexcept;  // TokenStream::from
  // Takes ownership of a handle the host gave out.
  static TokenStream adopt(StreamHandle handle) noexcept;

  void push(TokenTree tree) noexcept;
  TokenStreamIter into_iter() && noexcept;
  // The handle for the host, made if the stream has none yet: never 0.
  StreamHandle release() && noexcept;

 private:
  friend class TokenStreamBuilder;
  StreamHandle handle() noexcept;
  detail::Owned<StreamHandle, &GatewiseHost::stream_drop> handle_;
};

// Describes a stream token by token and has the host make it in one call:
// new tokens, and owned streams and trees spliced in by handle.
//
//   TokenStreamBuilder out;
//   out.punct('#').open(Delimiter::Bracket).ident("inline").close().stream(move(item));
//   TokenStream stream = move(out).build();
class TokenStreamBuilder {
 public:
  TokenStreamBuilder() = default;
  TokenStreamBuilder(TokenStreamBuilder&&) = default;
  TokenStreamBuilder& operator=(TokenStreamBuilder&&) = delete;
  ~TokenStreamBuilder();

  // A span of default Span() is the call site.
  TokenStreamBuilder& ident(Str text, Span span = {});
  TokenStreamBuilder& punct(char ch, Spacing spacing = Spacing::Alone, Span span = {});
  TokenStreamBuilder& literal_string(Str text, Span span = {});
  // Opens a group: what comes until the matching close() is its contents.
  TokenStreamBuilder& open(Delimiter delimiter, Span span = {});
  TokenStreamBuilder& close();
  // Every tree of `stream`, as it is.
  TokenStreamBuilder& stream(TokenStream stream);
  TokenStreamBuilder& tree(TokenTree tree);
  // Every tree of `trees`, in order.
  TokenStreamBuilder& trees(Vec<TokenTree> trees);

  // Every group must be closed.
  TokenStream build() &&;

 private:
  TokenStreamBuilder& add(TokenSpec entry);

  Vec<TokenSpec> entries_;
  // The open groups, innermost last: their index in entries_.
  Vec<size_t> open_;
};

}  // namespace gatewise
