/*
 * Carries out token operations as calls to the compiler's host, wrapping the handles it returns in
 * owners. A Scope sets the host for its thread, and current needs one alive because it
 * dereferences the pointer unchecked. Arguments passed with release leave their owner holding 0,
 * so only the host can free them afterwards; those passed with handle or get are merely lent.
 */
#include "lib/tokens.h"

namespace gatewise {

namespace bridge {
namespace {
thread_local const GatewiseHost* current_host = nullptr;
}

// The old pointer is saved before it is replaced, so nested scopes restore the outer host,
// provided they end in reverse order on the same thread.
Scope::Scope(const GatewiseHost& host) noexcept : previous_(current_host) { current_host = &host; }
Scope::~Scope() { current_host = previous_; }
const GatewiseHost& current() noexcept { return *current_host; }
}  // namespace bridge

using bridge::call;

namespace {
std::string_view view(Str text) noexcept { return {text.ptr, text.len}; }
Str str(std::string_view text) noexcept { return {text.data(), text.size()}; }
}  // namespace

Span Span::call_site() noexcept { return Span(call(&GatewiseHost::span_call_site)); }

namespace detail {
Span TreeHandleOwner::span() const noexcept { return Span(call(&GatewiseHost::tree_span, handle())); }
void TreeHandleOwner::set_span(Span span) noexcept {
  call(&GatewiseHost::tree_set_span, handle(), span.handle());
}
}  // namespace detail

Group Group::new_(Delimiter delimiter, TokenStream stream) noexcept {
  // The delimiter crosses as its enum number, so the enumerators must keep the values the host
  // uses.
  return Group(call(&GatewiseHost::group_new, static_cast<uint32_t>(delimiter), std::move(stream).release()));
}
Delimiter Group::delimiter() const noexcept {
  return static_cast<Delimiter>(call(&GatewiseHost::group_delimiter, handle()));
}
TokenStream Group::stream() const noexcept {
  return TokenStream::adopt(call(&GatewiseHost::group_stream, handle()));
}

Ident Ident::new_(std::string_view text, Span span) noexcept {
  return Ident(call(&GatewiseHost::ident_new, str(text), span.handle()));
}
// The view points at the host's characters; nothing is copied here.
std::string_view Ident::text() const noexcept { return view(call(&GatewiseHost::tree_text, handle())); }

Punct Punct::new_(char ch, Spacing spacing) noexcept {
  // Going through unsigned char stops sign extension where char is signed: byte 0xE9 is sent as
  // 233, not 4294967273.
  return Punct(call(&GatewiseHost::punct_new, static_cast<uint32_t>(static_cast<unsigned char>(ch)),
                    static_cast<uint32_t>(spacing)));
}
char32_t Punct::as_char() const noexcept { return call(&GatewiseHost::punct_char, handle()); }
Spacing Punct::spacing() const noexcept {
  return static_cast<Spacing>(call(&GatewiseHost::punct_spacing, handle()));
}

Literal Literal::string(std::string_view text) noexcept {
  return Literal(call(&GatewiseHost::literal_string, str(text)));
}
std::string_view Literal::text() const noexcept { return view(call(&GatewiseHost::tree_text, handle())); }

TokenTree TokenTree::adopt(TreeHandle handle) noexcept {
  switch (static_cast<bridge::Kind>(call(&GatewiseHost::tree_kind, handle))) {
    case bridge::Kind::Group:
      return Group(handle);
    case bridge::Kind::Ident:
      return Ident(handle);
    case bridge::Kind::Punct:
      return Punct(handle);
    case bridge::Kind::Literal:
      // Literal is built after the switch, so every path returns; a kind outside the four would
      // also end up there.
      break;
  }
  return Literal(handle);
}

std::optional<Group> TokenTree::take_group() && noexcept {
  // The variant still holds a Group afterwards, but with handle 0, so destroying the tree drops
  // nothing. A tree of another kind keeps its handle.
  if (auto* group = std::get_if<Group>(&value_)) return std::move(*group);
  return std::nullopt;
}
std::optional<Literal> TokenTree::take_literal() && noexcept {
  if (auto* literal = std::get_if<Literal>(&value_)) return std::move(*literal);
  return std::nullopt;
}

bool TokenTree::is_punct(char ch) const noexcept {
  const Punct* p = punct();
  return p != nullptr && p->as_char() == static_cast<char32_t>(static_cast<unsigned char>(ch));
}
bool TokenTree::is_group(Delimiter delimiter) const noexcept {
  const Group* g = group();
  return g != nullptr && g->delimiter() == delimiter;
}
bool TokenTree::is_ident(std::string_view text) const noexcept {
  const Ident* i = ident();
  return i != nullptr && i->text() == text;
}

namespace {
// The handle owner inside a tree, whichever kind it holds.
template <class Owner, class Variant>
Owner& owner_of(Variant& tree) noexcept {
  if (auto* group = std::get_if<Group>(&tree)) return *group;
  if (auto* ident = std::get_if<Ident>(&tree)) return *ident;
  if (auto* punct = std::get_if<Punct>(&tree)) return *punct;
  // Literal is what remains after the three tests, so the pointer is not checked; a new
  // alternative in the variant needs its own test above.
  return *std::get_if<Literal>(&tree);
}
}  // namespace

Span TokenTree::span() const noexcept { return owner_of<const detail::TreeHandleOwner>(value_).span(); }
TreeHandle TokenTree::release() && noexcept { return owner_of<detail::TreeHandleOwner>(value_).release(); }

std::optional<TokenTree> TokenStreamIter::next() noexcept {
  TreeHandle tree = call(&GatewiseHost::iter_next, handle_.get());
  // Handle 0 marks the end; it must not reach adopt, which would ask the host for its kind.
  if (tree == 0) return std::nullopt;
  return TokenTree::adopt(tree);
}

TokenStream::TokenStream() noexcept : handle_(call(&GatewiseHost::stream_new)) {}
TokenStream::TokenStream(TokenTree tree) noexcept : TokenStream() { push(std::move(tree)); }
// The Adopt tag picks the constructor that only stores the handle; the default one would create
// another host stream.
TokenStream TokenStream::adopt(StreamHandle handle) noexcept { return TokenStream(Adopt{}, handle); }
bool TokenStream::is_empty() const noexcept { return call(&GatewiseHost::stream_is_empty, handle_.get()); }
void TokenStream::push(TokenTree tree) noexcept {
  call(&GatewiseHost::stream_push, handle_.get(), std::move(tree).release());
}
void TokenStream::append(TokenStream other) noexcept {
  call(&GatewiseHost::stream_append, handle_.get(), std::move(other).release());
}
TokenStreamIter TokenStream::into_iter() && noexcept {
  // The iterator takes over the stream's handle, leaving this object with 0, so it must not be
  // pushed to or read again.
  return TokenStreamIter(call(&GatewiseHost::stream_into_iter, handle_.release()));
}

}  // namespace gatewise
