/*
 * Moves tokens between the host and the core as owned handles. A stream becomes an iterator, which
 * gives either trees that own a handle or tokens already read; the builder goes the other way,
 * listing entries that the host makes into a stream in one call. A handle has one owner at a time,
 * and passing it on empties the earlier owner, so it is dropped once. A zero handle, or a zero
 * span for a read token, stands for nothing and becomes an empty value.
 */
#include "model/model.h"

namespace gatewise {

using bridge::call;

namespace detail {
Span TreeHandleOwner::span() const noexcept { return Span(call(&GatewiseHost::tree_span, handle())); }
}  // namespace detail

Group Group::new_(Delimiter delimiter, TokenStream stream) noexcept {
  TokenStreamBuilder out;
  out.open(delimiter).stream(move(stream)).close();
  return TokenTree::only_tree(move(out).build()).take_group().take();
}
TokenStream Group::stream() const noexcept {
  return TokenStream::adopt(call(&GatewiseHost::group_stream, handle()));
}

namespace {
bridge::Utf8 to_abi(Str text) noexcept { return {text.ptr, text.len}; }

// An entry of `kind` at `span`, its other fields zero until the caller sets them.
TokenSpec new_entry(bridge::SpecKind kind, Span span) noexcept {
  TokenSpec entry{};
  entry.kind = kind;
  entry.span = span.handle();
  return entry;
}

Str tree_text(TreeHandle tree) noexcept {
  size_t len = 0;
  const char* text = call(&GatewiseHost::tree_text, tree, &len);
  return text == nullptr ? Str() : Str(text, len);
}
}  // namespace

Ident Ident::new_(Str text, Span span) noexcept {
  TokenStreamBuilder out;
  out.ident(text, span);
  return Ident(TokenTree::only_tree(move(out).build()).release());
}
Str Ident::text() const noexcept {
  // The Option tells text not yet asked for from text that is empty, so even an empty answer is
  // fetched once.
  if (!text_) text_ = tree_text(handle());
  return *text_;
}

Str Literal::text() const noexcept {
  if (!text_) text_ = tree_text(handle());
  return *text_;
}

TokenTree::TokenTree(TokenTree&& other) noexcept : none_() { take(other); }

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  // Without this, destroy() would drop the very handle that take() is about to move.
  if (this == &other) return *this;
  destroy();
  take(other);
  return *this;
}

// This tree must be empty on entry: the placement new runs no destructor, so a member still alive
// here would never give its handle back.
void TokenTree::take(TokenTree& other) noexcept {
  switch (other.kind_) {
    case Kind::None:
      break;
    case Kind::Group:
      new (&group_) Group(move(other.group_));
      break;
    case Kind::Ident:
      new (&ident_) Ident(move(other.ident_));
      break;
    case Kind::Punct:
      new (&punct_) Punct(move(other.punct_));
      break;
    case Kind::Literal:
      new (&literal_) Literal(move(other.literal_));
      break;
  }
  kind_ = other.kind_;
  // The member left behind owns no handle, so its destructor would do nothing.
  other.kind_ = Kind::None;
}

TokenTree::~TokenTree() { destroy(); }

void TokenTree::destroy() noexcept {
  // The kind is cleared before the member is destroyed, so a second call, such as the destructor's
  // after take_group, finds nothing to do.
  switch (exchange(kind_, Kind::None)) {
    case Kind::None:
      break;
    case Kind::Group:
      group_.~Group();
      break;
    case Kind::Ident:
      ident_.~Ident();
      break;
    case Kind::Punct:
      punct_.~Punct();
      break;
    case Kind::Literal:
      literal_.~Literal();
      break;
  }
}

TokenTree TokenTree::adopt(TreeInfo info) noexcept {
  if (info.tree == TreeHandle{}) return {};
  switch (info.kind) {
    case bridge::Kind::Group:
      // The meaning of value depends on the kind: the delimiter of a group, the character of a
      // punct.
      return Group(info.tree, static_cast<Delimiter>(info.value));
    case bridge::Kind::Ident:
      return Ident(info.tree);
    case bridge::Kind::Punct:
      return Punct(info.tree, info.value, info.spacing);
    case bridge::Kind::Literal:
      break;
  }
  return Literal(info.tree);
}

// The iterator drops whatever follows the first tree when it goes out of scope; an empty stream
// gives no tree.
TokenTree TokenTree::only_tree(TokenStream stream) noexcept {
  TokenStreamIter trees = move(stream).into_iter();
  return trees.next();
}

Option<Group> TokenTree::take_group() && noexcept {
  if (kind_ != Kind::Group) return {};
  Group group = move(group_);
  // The moved-from member owns no handle, so this makes no host call and only marks the tree
  // empty.
  destroy();
  return group;
}
Option<Literal> TokenTree::take_literal() && noexcept {
  if (kind_ != Kind::Literal) return {};
  Literal literal = move(literal_);
  destroy();
  return literal;
}

bool TokenTree::is_punct(char ch) const noexcept {
  // Going through unsigned char keeps a signed char from being sign-extended: the byte 0xE9
  // compares as 0xE9, not 0xFFFFFFE9.
  return kind_ == Kind::Punct && punct_.as_char() == static_cast<char32_t>(static_cast<unsigned char>(ch));
}
bool TokenTree::is_group(Delimiter delimiter) const noexcept {
  return kind_ == Kind::Group && group_.delimiter() == delimiter;
}
bool TokenTree::is_ident(Str text) const noexcept { return kind_ == Kind::Ident && ident_.text() == text; }

const detail::TreeHandleOwner* TokenTree::owner() const noexcept {
  switch (kind_) {
    case Kind::None:
      break;
    case Kind::Group:
      return &group_;
    case Kind::Ident:
      return &ident_;
    case Kind::Punct:
      return &punct_;
    case Kind::Literal:
      return &literal_;
  }
  return nullptr;
}

detail::TreeHandleOwner* TokenTree::owner() noexcept {
  return const_cast<detail::TreeHandleOwner*>(static_cast<const TokenTree&>(*this).owner());
}

Span TokenTree::span() const noexcept {
  const detail::TreeHandleOwner* tree = owner();
  return tree != nullptr ? tree->span() : Span::call_site();
}
TreeHandle TokenTree::release() && noexcept {
  detail::TreeHandleOwner* tree = owner();
  const TreeHandle handle = tree != nullptr ? tree->release() : TreeHandle{};
  destroy();
  return handle;
}

TokenTree TokenStreamIter::next() noexcept {
  // Once the end was met the handle is zero, so further calls keep giving none without asking the
  // host.
  if (!handle_) return {};
  TokenTree tree = TokenTree::adopt(call(&GatewiseHost::iter_next, handle_.get()));
  // At the end the host has freed the iterator.
  if (!tree) (void)handle_.release();
  return tree;
}

Token TokenStreamIter::read() noexcept {
  if (!handle_) return {};
  Token token = Token::adopt(call(&GatewiseHost::iter_read, handle_.get()));
  if (!token) (void)handle_.release();
  return token;
}

// The span doubles as the mark that a token is there. Swapping it for an empty one turns the
// source into the end, though its text and kind stay behind.
Token::Token(Token&& other) noexcept
    : text_(other.text_),
      kind_(other.kind_),
      value_(other.value_),
      spacing_(other.spacing_),
      span_(exchange(other.span_, Span())),
      contents_(move(other.contents_)) {}
Token& Token::operator=(Token&& other) noexcept {
  if (this == &other) return *this;
  text_ = other.text_;
  kind_ = other.kind_;
  value_ = other.value_;
  spacing_ = other.spacing_;
  span_ = exchange(other.span_, Span());
  contents_ = move(other.contents_);
  return *this;
}

Token Token::adopt(TreeRead read) noexcept {
  Token token;
  if (read.span == SpanHandle{}) return token;
  token.text_ = Str(read.text.ptr, read.text.len);
  token.kind_ = read.kind;
  token.value_ = read.value;
  token.spacing_ = read.spacing;
  token.span_ = Span(read.span);
  token.contents_ = TokenStreamIter(read.contents);
  return token;
}
bool Token::is_punct(char ch) const noexcept {
  return *this && kind_ == bridge::Kind::Punct &&
         value_ == static_cast<uint32_t>(static_cast<unsigned char>(ch));
}
bool Token::is_group(Delimiter delimiter) const noexcept {
  // The test of *this matters: a default-made token has kind Group and value 0, and would
  // otherwise match the delimiter numbered 0.
  return *this && kind_ == bridge::Kind::Group && value_ == static_cast<uint32_t>(delimiter);
}

TokenStream::TokenStream(TokenTree tree) noexcept {
  TokenStreamBuilder out;
  out.tree(move(tree));
  *this = move(out).build();
}
TokenStream TokenStream::adopt(StreamHandle handle) noexcept {
  TokenStream stream;
  stream.handle_ = detail::Owned<StreamHandle, &GatewiseHost::stream_drop>(handle);
  return stream;
}
StreamHandle TokenStream::handle() noexcept {
  if (!handle_)
    handle_ = detail::Owned<StreamHandle, &GatewiseHost::stream_drop>(call(&GatewiseHost::stream_new));
  return handle_.get();
}
// Each push hands the whole stream to a builder and has the host build a new one, so a run of
// trees is cheaper through a single builder.
void TokenStream::push(TokenTree tree) noexcept {
  if (!tree) return;
  TokenStreamBuilder out;
  out.stream(move(*this)).tree(move(tree));
  *this = move(out).build();
}
TokenStreamIter TokenStream::into_iter() && noexcept {
  if (!handle_) return {};
  return TokenStreamIter(call(&GatewiseHost::stream_into_iter, handle_.release()));
}
StreamHandle TokenStream::release() && noexcept {
  // Makes the host stream if there is none yet, so that an empty stream still has a handle to
  // give.
  handle();
  return handle_.release();
}

// Matters for a builder dropped before build(), which clears the list and so leaves nothing to
// give back here.
TokenStreamBuilder::~TokenStreamBuilder() {
  // Handles not handed to the host go back to it.
  for (const TokenSpec& entry : entries_) {
    if (entry.kind == bridge::SpecKind::Stream) call(&GatewiseHost::stream_drop, entry.stream);
    if (entry.kind == bridge::SpecKind::Tree) call(&GatewiseHost::tree_drop, entry.tree);
  }
}

// Entries lie in the order they are described, a group before its contents, and size counts only
// direct children. For the inline example in the header the list is punct, group, ident, stream:
// the ident raises the group's size to 1, and the stream, added after close(), raises none. A
// spliced stream counts as one entry however many trees it holds.
TokenStreamBuilder& TokenStreamBuilder::add(TokenSpec entry) {
  if (!open_.empty()) entries_[open_.back()].size += 1;
  entries_.push(entry);
  return *this;
}

TokenStreamBuilder& TokenStreamBuilder::ident(Str text, Span span) {
  TokenSpec entry = new_entry(bridge::SpecKind::Ident, span);
  // Only the pointer and length are kept, so the characters must stay in place until build() has
  // run.
  entry.text = to_abi(text);
  return add(entry);
}
TokenStreamBuilder& TokenStreamBuilder::punct(char ch, Spacing spacing, Span span) {
  TokenSpec entry = new_entry(bridge::SpecKind::Punct, span);
  entry.spacing = spacing;
  entry.character = static_cast<uint32_t>(static_cast<unsigned char>(ch));
  return add(entry);
}
TokenStreamBuilder& TokenStreamBuilder::literal_string(Str text, Span span) {
  TokenSpec entry = new_entry(bridge::SpecKind::Literal, span);
  entry.text = to_abi(text);
  return add(entry);
}
TokenStreamBuilder& TokenStreamBuilder::open(Delimiter delimiter, Span span) {
  TokenSpec entry = new_entry(bridge::SpecKind::Group, span);
  entry.delimiter = delimiter;
  // Added before its index goes on open_, so the group counts as a child of the group around it
  // and not of itself. An index is kept because entries_ may move as it grows.
  add(entry);
  open_.push(entries_.size() - 1);
  return *this;
}
TokenStreamBuilder& TokenStreamBuilder::close() {
  // With no group open, a close() does nothing.
  if (!open_.empty()) open_.truncate(open_.size() - 1);
  return *this;
}
TokenStreamBuilder& TokenStreamBuilder::stream(TokenStream stream) {
  // A stream that never held a handle is empty: nothing to splice.
  const StreamHandle owned = stream.handle_.release();
  if (owned == StreamHandle{}) return *this;
  TokenSpec entry = new_entry(bridge::SpecKind::Stream, Span());
  // From here the entry owns the handle, until build() passes it to the host or the destructor
  // drops it.
  entry.stream = owned;
  return add(entry);
}
TokenStreamBuilder& TokenStreamBuilder::tree(TokenTree tree) {
  const TreeHandle owned = move(tree).release();
  // An empty tree adds no entry, so it does not count towards the size of the open group.
  if (owned == TreeHandle{}) return *this;
  TokenSpec entry = new_entry(bridge::SpecKind::Tree, Span());
  entry.tree = owned;
  return add(entry);
}

TokenStreamBuilder& TokenStreamBuilder::trees(Vec<TokenTree> trees) {
  for (TokenTree& tree : trees) this->tree(move(tree));
  return *this;
}

TokenStream TokenStreamBuilder::build() && {
  // Nothing described is an empty stream, which needs no handle yet.
  if (entries_.empty()) return {};
  const StreamHandle built = call(&GatewiseHost::stream_build, entries_.begin(), entries_.size());
  // The host took every handle in the list.
  entries_.clear();
  return TokenStream::adopt(built);
}

}  // namespace gatewise
