/*
 * Runs the core in tests without a compiler: Rust source is lexed into tokens, the core reads and
 * builds streams through a table of C function pointers, and the result is rendered back to text
 * or searched for errors. Store owns the tokens, texts and spans and hands out numbered handles;
 * Lexer fills it, and the table made by make_table leads each host call to the Store method of the
 * same name. Streams, trees and iterators are consumed by whoever takes them, so a handle used
 * twice is reported as stale and one left over fails the test when TestHost is destroyed. The free
 * functions at the end work on the TestHost most recently made on the thread and still live.
 */
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "lib/macros.h"

namespace gatewise {
std::ostream& operator<<(std::ostream& out, Str text) { return out << testing::view(text); }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Str. The quotes make an empty text or a trailing space visible in a failed comparison.
void PrintTo(Str text, std::ostream* out) { *out << '"' << testing::view(text) << '"'; }
}  // namespace gatewise

namespace gatewise::testing {

namespace detail {
namespace {

using bridge::Kind;

// Every kind of handle has a store of its own, in which a handle is the index
// + 1; the types keep the kinds apart.
constexpr uint32_t kNoSource = UINT32_MAX;
// Lies above 0x10FFFF, so no decoded character can equal it.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kOpenInvisible = 0xAB;   // «
constexpr char32_t kCloseInvisible = 0xBB;  // »
constexpr size_t kReportedProblems = 20;

// The enum values as plain integers, the form in which Token::mode keeps them.
constexpr uint32_t kParenthesis = static_cast<uint32_t>(Delimiter::Parenthesis);
constexpr uint32_t kBracket = static_cast<uint32_t>(Delimiter::Bracket);
constexpr uint32_t kInvisible = static_cast<uint32_t>(Delimiter::None);
constexpr uint32_t kAlone = static_cast<uint32_t>(Spacing::Alone);
constexpr uint32_t kJoint = static_cast<uint32_t>(Spacing::Joint);
// Handles are index + 1, so this bound keeps the largest one below UINT32_MAX and zero free to
// mean no handle.
constexpr uint32_t kMaxHandles = UINT32_MAX - 1;

// Indexed by Delimiter.
constexpr std::string_view kOpenText[] = {"(", "{", "[", "\u00ab"};
constexpr std::string_view kCloseText[] = {")", "}", "]", "\u00bb"};

// What a handle's type names, in a message.
const char* kind_name(StreamHandle) { return "stream"; }
const char* kind_name(TreeHandle) { return "tree"; }
const char* kind_name(IterHandle) { return "iterator"; }
const char* kind_name(SpanHandle) { return "span"; }
// The same with its article, as "an iterator".
std::string a_kind(const std::string& kind) { return (kind == "iterator" ? "an " : "a ") + kind; }

// A tree of that kind, in a message.
const char* tree_name(Kind kind) {
  switch (kind) {
    case Kind::Group:
      return "a group";
    case Kind::Ident:
      return "an identifier";
    case Kind::Punct:
      return "a punct";
    case Kind::Literal:
      return "a literal";
  }
  return "a tree";
}

// Index 0 becomes handle 1. Running out aborts, because a wrapped number would silently name
// another slot.
template <class Handle>
Handle make_handle(size_t index) {
  if (index + 1 > kMaxHandles) {
    std::fprintf(stderr, "test host: more than %u %s handles\n", kMaxHandles, kind_name(Handle{}));
    std::abort();
  }
  return Handle{static_cast<uint32_t>(index + 1)};
}

template <class Handle>
uint32_t number(Handle handle) {
  return static_cast<uint32_t>(handle);
}

// `call` as a problem names it, as the Rust host names it in its internal error.
std::string in(const char* call) { return std::string("`") + call + "` was given "; }

// --- Characters -----------------------------------------------------------

// The code point at `pos` of valid UTF-8 and its length in bytes; kEof past the end.
std::pair<char32_t, size_t> decode(std::string_view s, size_t pos) {
  // Continuation bytes are read without a bounds check, so the text must have passed invalid_utf8
  // and `pos` must be at the start of a character. For example C3 A9 gives (0xC3 & 0x1F) << 6 |
  // (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9, with length 2.
  if (pos >= s.size()) return {kEof, 0};
  auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  char32_t c = byte(0);
  if (c < 0x80) return {c, 1};
  if (c < 0xE0) return {(c & 0x1F) << 6 | (byte(1) & 0x3F), 2};
  if (c < 0xF0) return {(c & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
  return {(c & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F), 4};
}

// The offset of the first byte that is not valid UTF-8, or npos.
size_t invalid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 110 for two bytes, 1110 for three, 11110 for
    // four. A stray continuation byte such as 0x80 matches none of them and gets 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return i;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
    // Decoding comes after the length and continuation checks, since decode relies on both.
    char32_t cp = decode(s, i).first;
    // A character written in more bytes than it needs is invalid: C0 80 decodes to 0, which is
    // below 0x80 and belongs in one byte.
    bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The inverse of decode, with the same length boundaries: 0xE9 is written as 0xC0 | 3 and 0x80 |
// 0x29, that is C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Rust's Pattern_White_Space.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029;
}
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit. Setting bit 0x20 turns an upper-case letter into its lower-case form, so
// `F` (0x46) becomes `f` (0x66) and gives 5 + 10 = 15.
uint32_t hex_value(char32_t c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Any non-ASCII character counts as XID, which is all the tests need.
bool is_id_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // kEof has to be excluded by name, since it passes the non-ASCII test; loops that skip
  // identifier characters would otherwise never stop at the end of the text, where the width is 0.
  return c != kEof && !is_whitespace(c) && c != kOpenInvisible && c != kCloseInvisible;
}
bool is_id_continue(char32_t c) { return is_id_start(c) || is_digit(c); }
bool is_operator(char32_t c) {
  // The range test guards the cast: U+012B cut down to a char would be 0x2B and pass for `+`.
  return c < 0x80 &&
         std::string_view("=<>!~+-*/%^&|@.,;:#$?").find(static_cast<char>(c)) != std::string_view::npos;
}

// Holds for plain names only: a raw identifier such as `r#type` fails at its `#`, and the empty
// text is no identifier.
bool is_identifier(std::string_view text) {
  if (text.empty() || invalid_utf8(text) != std::string_view::npos) return false;
  auto [first, width] = decode(text, 0);
  if (!is_id_start(first)) return false;
  for (size_t p = width; p < text.size();) {
    auto [c, w] = decode(text, p);
    if (!is_id_continue(c)) return false;
    p += w;
  }
  return true;
}

// A string literal whose value is `text`, escaped as char::escape_debug does
// for ASCII. Literal::string leaves `'` alone; the compiler's doc comments
// escape it too. Non-ASCII is kept as it is. Written over `out`, whose room
// is kept.
void quote(std::string_view text, bool escape_single_quote, std::string& out) {
  // `out` is overwritten before `text` is read, so `text` must not be a view of `out`.
  out = "\"";
  for (char ch : text) {
    // As an unsigned value a byte of a non-ASCII character is 0x80 or more, so it misses the
    // control-character test below and is copied through unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}
std::string quote(std::string_view text, bool escape_single_quote) {
  std::string out;
  quote(text, escape_single_quote, out);
  return out;
}

// `"` then `hashes` times `#`, which ends a raw string.
std::string raw_close(size_t hashes) {
  // For two hashes this makes `###` and then overwrites the first character, which gives `"##`.
  std::string close(hashes + 1, '#');
  close[0] = '"';
  return close;
}

// The value of a string literal as the lexer or literal_string made it.
std::optional<std::string> string_value(std::string_view literal) {
  // Only plain and raw string literals have a value here; byte strings, C strings, characters and
  // numbers give nullopt. In `r#"a"#` there is one hash, the opening quote is at 2 and the close
  // is found at 4, so the value is the 4 - 2 - 1 = 1 character from 3.
  if (literal.starts_with('r')) {
    size_t hashes = 0;
    while (1 + hashes < literal.size() && literal[1 + hashes] == '#') ++hashes;
    size_t open = 1 + hashes;
    if (open >= literal.size() || literal[open] != '"') return std::nullopt;
    size_t close = literal.find(raw_close(hashes), open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(literal.substr(open + 1, close - open - 1));
  }
  if (!literal.starts_with('"')) return std::nullopt;
  std::string out;
  for (size_t p = 1; p < literal.size(); ++p) {
    char c = literal[p];
    // The first unescaped quote ends the value, so a suffix after it is ignored.
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++p == literal.size()) return std::nullopt;
    switch (literal[p]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        if (p + 2 >= literal.size()) return std::nullopt;
        // `\x41` gives 4 * 16 + 1 = 65, which is `A`. `p` is left on the last digit, as the loop's
        // own step moves past it.
        out += static_cast<char>(hex_value(literal[p + 1]) * 16 + hex_value(literal[p + 2]));
        p += 2;
        break;
      case 'u': {
        char32_t value = 0;
        // Starts two characters on, past the `u` and the `{`, and stops on the `}`, which the
        // outer loop then steps over. Underscores between the digits don't count.
        for (p += 2; p < literal.size() && literal[p] != '}'; ++p)
          if (literal[p] != '_') value = value * 16 + hex_value(literal[p]);
        append_utf8(out, value);
        break;
      }
      case '\n':
        // A backslash at the end of a line joins it to the next: the line break and all the
        // whitespace that follows add nothing to the value.
        while (p + 1 < literal.size() &&
               std::string_view(" \t\n\r").find(literal[p + 1]) != std::string_view::npos)
          ++p;
        break;
      default:  // \\ \' \"
        out += literal[p];
    }
  }
  return std::nullopt;
}

}  // namespace

// --- The store ------------------------------------------------------------

// A token by value. A group's contents are a range of the pool, which nothing
// changes or frees before the host goes, so copying a group is shallow and no
// token is ever destroyed recursively.
struct Token {
  // The kind decides how `mode` and `value` are to be read, so look at it first: the same number
  // may be a range, a text or a character.
  Kind kind = Kind::Literal;
  uint32_t mode = 0;   // the Delimiter of a group, the Spacing of a punct
  uint32_t value = 0;  // group: range index; ident, literal: text index; punct: character
  SpanHandle span{};
  SpanHandle open{};  // groups only
  SpanHandle close{};
};

// A run of Store::pool_. It is kept as an offset because the pool's storage moves as it grows.
struct Range {
  size_t offset;
  size_t size;
};
// A half-open range of byte offsets into one source. Spans have no live flag: they are plain
// values that nobody consumes.
struct SpanRecord {
  uint32_t source;  // kNoSource for the call site
  size_t begin;
  size_t end;
};
struct TreeSlot {
  Token token;
  // Cleared when the slot is consumed. Slots are not used again, so an old handle is found out as
  // stale instead of naming a newer object.
  bool live = true;
};
struct StreamSlot {
  std::vector<Token> tokens;
  bool live = true;
};
struct IterSlot {
  std::vector<Token> tokens;
  // Index of the next token to give out; equal to the size of `tokens` once the iterator is spent.
  size_t next = 0;
  bool live = true;
};

// All tokens and handles of one host. Public methods named in bridge.def are the core's calls; the
// others serve the lexer, the printer and TestHost. A bad handle is reported through problem() and
// answered with a harmless value, so that a test runs on and can show further problems.
class Store {
 public:
  // The call site must be the first span recorded, because span_call_site gives out the handle of
  // index 0 without a lookup.
  Store() { spans_.push_back({kNoSource, 0, 0}); }

  // The host calls, as named in bridge/bridge.def.
  StreamHandle stream_new() { return add_stream({}); }
  void stream_drop(StreamHandle owned_stream) { take_stream(owned_stream, "stream_drop"); }
  IterHandle stream_into_iter(StreamHandle owned_stream) {
    // The stream's tokens move into the iterator without a copy. A bad stream handle has been
    // reported by then and yields an empty iterator, so the caller still gets a handle it can use.
    iters_.push_back({take_stream(owned_stream, "stream_into_iter")});
    ++live_.iters;
    return make_handle<IterHandle>(iters_.size() - 1);
  }
  // The tree with what the core asks of every tree: its kind, a group's
  // delimiter or a punct's character, a punct's spacing.
  TreeInfo iter_next(IterHandle iter) {
    IterSlot* slot = find(iters_, iter, "iter_next");
    // A bad handle gives the same empty result as a spent iterator, so a loop over it ends.
    if (slot == nullptr) return {};
    if (slot->next == slot->tokens.size()) {
      // Spent: freed here, as the core drops it no more.
      free_iter(*slot);
      return {};
    }
    const Token token = slot->tokens[slot->next++];
    // The tree gets a handle of its own, which the caller has to drop or pass on to stream_build.
    TreeInfo info{.tree = add_tree(token), .kind = token.kind, .value = 0, .spacing = Spacing::Alone};
    if (token.kind == Kind::Group) info.value = token.mode;
    if (token.kind == Kind::Punct) {
      info.value = token.value;
      info.spacing = static_cast<Spacing>(token.mode);
    }
    return info;
  }
  // The tree with what a parser asks of it, given back at once: a group's
  // contents come as an iterator, an identifier's or literal's text with it.
  TreeRead iter_read(IterHandle iter) {
    IterSlot* slot = find(iters_, iter, "iter_read");
    if (slot == nullptr) return {};
    if (slot->next == slot->tokens.size()) {
      // Freed at its end just as in iter_next, so one more read or a drop of this handle would be
      // reported as stale.
      free_iter(*slot);
      return {};
    }
    const Token token = slot->tokens[slot->next++];
    TreeRead read{.text = {},
                  .kind = token.kind,
                  .value = 0,
                  .spacing = Spacing::Alone,
                  .span = token.span,
                  .contents = {}};
    if (token.kind == Kind::Group) {
      read.value = token.mode;
      std::span<const Token> contents = this->contents(token);
      // The group's contents are copied out of the pool into a vector of the iterator's own, since
      // pool storage may move while the iterator is in use.
      std::vector<Token> tokens = spare_tokens();
      tokens.assign(contents.begin(), contents.end());
      // `slot` may move as the list grows.
      iters_.push_back({std::move(tokens)});
      ++live_.iters;
      // This iterator counts as live until it is read to its end or dropped. No tree handle is
      // made for the group itself.
      read.contents = make_handle<IterHandle>(iters_.size() - 1);
    } else if (token.kind == Kind::Punct) {
      read.value = token.value;
      read.spacing = static_cast<Spacing>(token.mode);
    } else {
      const std::string& text = texts_[token.value];
      // The text is borrowed from the store and stays readable as long as the host lives.
      read.text = {text.data(), text.size()};
    }
    return read;
  }
  void iter_drop(IterHandle owned_iter) {
    if (IterSlot* slot = find(iters_, owned_iter, "iter_drop")) free_iter(*slot);
  }
  void free_iter(IterSlot& slot) {
    slot.live = false;
    // The exchange leaves the dead slot with an empty vector, while the old one goes to the spares
    // with its room.
    give_back(std::exchange(slot.tokens, {}));
    --live_.iters;
  }
  SpanHandle tree_span(TreeHandle tree) {
    const Token* token = find_token(tree, "tree_span");
    return token != nullptr ? token->span : span_call_site();
  }
  // Borrows the tree, which stays live. `len` is written only when a text is returned; on a null
  // result it keeps what it held.
  const char* tree_text(TreeHandle tree, size_t* len) {
    const Token* token = find_token(tree, "tree_text");
    if (token == nullptr) return nullptr;
    if (token->kind != Kind::Ident && token->kind != Kind::Literal) {
      problem(in("tree_text") + tree_name(token->kind) + " where an identifier or a literal belongs");
      return nullptr;
    }
    const std::string& text = texts_[token->value];
    *len = text.size();
    return text.data();
  }
  void tree_drop(TreeHandle owned_tree) { take_tree(owned_tree, "tree_drop"); }
  // Borrows the group as well, and each call makes a new stream to be dropped or consumed. Only
  // the direct children are copied: groups among them keep naming the same ranges.
  StreamHandle group_stream(TreeHandle group) {
    const Token* token = find_group(group, "group_stream");
    if (token == nullptr) return add_stream({});
    std::span<const Token> contents = this->contents(*token);
    std::vector<Token> tokens = spare_tokens();
    tokens.assign(contents.begin(), contents.end());
    return add_stream(std::move(tokens));
  }
  SpanHandle span_call_site() { return make_handle<SpanHandle>(0); }
  StreamHandle stream_build(const TokenSpec* entries, size_t count) {
    // The stream, then the contents of each open group, outermost first: one
    // buffer, so an entry costs no allocation of its own.
    std::vector<Token> tokens = spare_tokens();
    tokens.reserve(count);
    // An earlier build may have stopped with groups still open and left them in the shared vector,
    // hence the clear.
    std::vector<OpenGroup>& open = open_;  // innermost last
    open.clear();
    // The entry just placed is a child of the innermost open group: closes
    // every group this completes.
    auto placed = [&] {
      // Completing a group also places it in the group around it, so the loop goes on outward. For
      // a group of size 2 followed by `a` and `+`, `left` goes 2, 1, 0; then both tokens move to
      // the pool and the group token takes their place.
      while (!open.empty() && --open.back().left == 0) {
        Token group = open.back().group;
        const size_t start = open.back().start;
        // The children have to be copied to the pool before the resize cuts them off.
        group.value = add_range(std::span<const Token>(tokens).subspan(start));
        tokens.resize(start);
        open.pop_back();
        tokens.push_back(group);
      }
    };
    for (size_t i = 0; i < count; ++i) {
      const TokenSpec& entry = entries[i];
      SpanHandle span = entry.span;
      // A zero span is the call site, and no misuse.
      if (span == SpanHandle{} || span_record(span, "stream_build") == nullptr) span = span_call_site();
      switch (entry.kind) {
        case bridge::SpecKind::Group: {
          // The range index stays 0 until the group is complete and its contents are in the pool.
          Token group{Kind::Group, delimiter_mode(entry.delimiter, "stream_build"), 0, span, span, span};
          // A group with children is not yet placed, so it skips the call of placed() below; it
          // counts towards its parent when its last child arrives. An empty group is complete at
          // once.
          if (entry.size > 0) {
            open.push_back({group, tokens.size(), entry.size});
            continue;
          }
          group.value = add_range({});
          tokens.push_back(group);
          break;
        }
        case bridge::SpecKind::Ident: {
          std::string_view name = view(entry.text);
          // The token is added even after a problem, so that the count of the enclosing group
          // still comes out right.
          if (!is_identifier(name))
            problem(in("stream_build") + "`" + std::string(name) + "`, no plain identifier");
          tokens.push_back({Kind::Ident, 0, intern(name), span});
          break;
        }
        case bridge::SpecKind::Punct: {
          // The single quote is no operator to the lexer but is allowed here, since a lifetime
          // begins with it as a punct.
          if (!is_operator(entry.character) && entry.character != '\'')
            problem(in("stream_build") + std::to_string(entry.character) + " as a punct character");
          // Checked as a number, since the field may hold a value that no enumerator has. What is
          // stored is then a spacing the printer knows.
          auto spacing = static_cast<uint32_t>(entry.spacing);
          if (spacing > kJoint) {
            problem(in("stream_build") + std::to_string(spacing) + " as a spacing");
            spacing = kAlone;
          }
          tokens.push_back({Kind::Punct, spacing, entry.character, span});
          break;
        }
        case bridge::SpecKind::Literal:
          // The entry carries the value of a string, not its source text: `a"b` is stored as
          // `"a\"b"`.
          quote(view(entry.text), false, quoted_);
          tokens.push_back({Kind::Literal, 0, intern(quoted_), span});
          break;
        case bridge::SpecKind::Stream: {
          // Consumes the stream and splices its tokens in. Towards the size of the enclosing group
          // the whole stream counts as one child, however many tokens it holds, even none.
          std::vector<Token> stream = take_stream(entry.stream, "stream_build");
          tokens.insert(tokens.end(), stream.begin(), stream.end());
          give_back(std::move(stream));
          break;
        }
        case bridge::SpecKind::Tree:
          // Consumes the tree. With a bad handle nothing is added, yet the entry still counts as a
          // child.
          if (std::optional<Token> tree = take_tree(entry.tree, "stream_build")) tokens.push_back(*tree);
          break;
        default:
          problem(in("stream_build") + std::to_string(static_cast<uint32_t>(entry.kind)) +
                  " as a kind of entry");
          // An unknown entry is not counted as a child, so a group that relied on it stays open
          // and is cut off below.
          continue;
      }
      placed();
    }
    if (!open.empty()) {
      problem(in("stream_build") + "a group with fewer children than its size");
      // Drops what was gathered since the outermost unfinished group began, including groups
      // completed inside it. The group's own token was not in the list yet, and the tokens before
      // it are kept.
      tokens.resize(open.front().start);
    }
    return add_stream(std::move(tokens));
  }

  // --- For the lexer, the printer and the test side ---

  uint32_t add_source(std::string_view text) {
    // The store keeps its own copy, in a deque so that views of it hold while more sources are
    // added.
    sources_.emplace_back(text);
    return static_cast<uint32_t>(sources_.size() - 1);
  }
  std::string_view source(uint32_t index) const { return sources_[index]; }
  SpanHandle add_span(uint32_t source, size_t begin, size_t end) {
    spans_.push_back({source, begin, end});
    return make_handle<SpanHandle>(spans_.size() - 1);
  }
  // Equal texts get the same index, which lets same_tokens compare indices instead of characters.
  uint32_t intern(std::string_view text) {
    if (auto found = interned_.find(text); found != interned_.end()) return found->second;
    const std::string& stored = texts_.emplace_back(text);
    auto index = static_cast<uint32_t>(texts_.size() - 1);
    // The key must be a view of the stored string and not of `text`, whose storage may be gone
    // after the call.
    interned_.emplace(stored, index);
    return index;
  }
  // `tokens` must not be a view of the pool itself, as the insertion may move the pool's storage.
  // Inner groups are added before the group that holds them, so each range refers to ranges
  // already there.
  uint32_t add_range(std::span<const Token> tokens) {
    ranges_.push_back({pool_.size(), tokens.size()});
    pool_.insert(pool_.end(), tokens.begin(), tokens.end());
    return static_cast<uint32_t>(ranges_.size() - 1);
  }
  std::span<const Token> contents(const Token& group) const {
    // The view lasts until the next add_range, which may move the pool; whoever needs the tokens
    // longer copies them.
    const Range& range = ranges_[group.value];
    return std::span<const Token>(pool_).subspan(range.offset, range.size);
  }
  // For identifiers and literals only, whose value is a text index.
  std::string_view text(const Token& token) const { return texts_[token.value]; }

  // A vector for a stream's tokens, with the room of one that went: streams
  // come and go all through a call, and an allocation costs under ASan.
  std::vector<Token> spare_tokens() {
    if (spare_.empty()) return {};
    std::vector<Token> tokens = std::move(spare_.back());
    spare_.pop_back();
    return tokens;
  }
  void give_back(std::vector<Token> tokens) {
    // Clearing keeps the capacity, which is what makes the vector worth keeping. One without room
    // is let go.
    tokens.clear();
    if (tokens.capacity() != 0) spare_.push_back(std::move(tokens));
  }

  StreamHandle add_stream(std::vector<Token> tokens) {
    streams_.push_back({std::move(tokens)});
    ++live_.streams;
    return make_handle<StreamHandle>(streams_.size() - 1);
  }
  TreeHandle add_tree(const Token& token) {
    trees_.push_back({token});
    ++live_.trees;
    return make_handle<TreeHandle>(trees_.size() - 1);
  }
  // Consumes the stream; nothing if the handle is bad.
  std::vector<Token> take_stream(StreamHandle owned, const char* call) {
    StreamSlot* slot = find(streams_, owned, call);
    if (slot == nullptr) return {};
    // From here on the handle is stale. The exchange moves the tokens to the caller and leaves the
    // dead slot empty.
    slot->live = false;
    --live_.streams;
    return std::exchange(slot->tokens, {});
  }
  std::optional<Token> take_tree(TreeHandle owned, const char* call) {
    TreeSlot* slot = find(trees_, owned, call);
    if (slot == nullptr) return std::nullopt;
    slot->live = false;
    --live_.trees;
    return slot->token;
  }
  const Token* find_group(TreeHandle tree, const char* call) { return find_kind(tree, Kind::Group, call); }
  // The result points into a vector and holds until the next add_span. Being only looked up, a
  // span may be used any number of times.
  const SpanRecord* span_record(SpanHandle span, const char* call) {
    if (span == SpanHandle{}) {
      problem(in(call) + "a zero span handle");
      return nullptr;
    }
    if (number(span) > spans_.size()) {
      problem(in(call) + "a span handle it never gave out (#" + std::to_string(number(span)) + ")");
      return nullptr;
    }
    return &spans_[number(span) - 1];
  }
  // A group's delimiter as Token::mode; Parenthesis for a value no delimiter has.
  uint32_t delimiter_mode(Delimiter delimiter, const char* call) {
    const auto mode = static_cast<uint32_t>(delimiter);
    // The bound keeps every stored mode within kOpenText and kCloseText, which the printer indexes
    // with it unchecked.
    if (mode <= kInvisible) return mode;
    problem(in(call) + std::to_string(mode) + " as a delimiter");
    return kParenthesis;
  }

  std::string text_under(SpanHandle span) {
    const SpanRecord* record = span_record(span, "text_under");
    if (record == nullptr) return "<invalid span>";
    if (record->source == kNoSource) return "<call_site>";
    return std::string(source(record->source).substr(record->begin, record->end - record->begin));
  }
  std::string text_between(SpanHandle begin, SpanHandle end) {
    const SpanRecord* first = span_record(begin, "text_between");
    const SpanRecord* last = span_record(end, "text_between");
    if (first == nullptr || last == nullptr) return "<invalid span>";
    // Offsets can only be compared within one source. Spans of different sources, or one span at
    // the call site and one in a source, are shown as two texts joined by ` .. `.
    if (first->source != last->source || first->source == kNoSource) {
      if (first->source == kNoSource && last->source == kNoSource) return "<call_site>";
      return text_under(begin) + " .. " + text_under(end);
    }
    // Taking the smallest begin and the largest end makes the order of the arguments irrelevant:
    // spans 4-6 and 0-1 give the text 0-6 either way.
    size_t from = std::min(first->begin, last->begin);
    size_t to = std::max(first->end, last->end);
    return std::string(source(first->source).substr(from, to - from));
  }

  std::vector<CompileError> compile_errors(std::span<const Token> top);
  // Alike as describe() writes them; texts are interned, one index each.
  bool same_tokens(std::span<const Token> a, std::span<const Token> b) const;

  void problem(std::string message) {
    // In this mode the message goes to stderr and the process ends at the first problem, with
    // nothing recorded.
    if (abort_on_problems_) {
      std::fprintf(stderr, "test host: %s\n", message.c_str());
      std::abort();
    }
    // The first 20 problems each fail the test with their own message and the 21st with a notice;
    // later ones are only recorded. All of them end up in problems_.
    if (problems_.size() < kReportedProblems) {
      ADD_FAILURE() << "test host: " << message;
    } else if (problems_.size() == kReportedProblems) {
      ADD_FAILURE() << "test host: more problems follow, see problems()";
    }
    problems_.push_back(std::move(message));
  }
  const std::vector<std::string>& problems() const { return problems_; }
  LiveHandles live() const { return live_; }
  void count_call() { ++calls_; }
  size_t calls() const { return calls_; }
  void abort_on_problems() { abort_on_problems_ = true; }
  bool aborts_on_problems() const { return abort_on_problems_; }

 private:
  // Every host call passes here: the messages are made only for a problem.
  template <class Slot, class Handle>
  Slot* find(std::vector<Slot>& slots, Handle handle, const char* call) {
    const char* kind = kind_name(handle);
    // Zero has to be ruled out before the lookup below, where subtracting 1 from it would wrap
    // around.
    if (handle == Handle{}) {
      problem(in(call) + "a zero " + kind + " handle");
      return nullptr;
    }
    auto which = [&] { return " (#" + std::to_string(number(handle)) + ")"; };
    if (number(handle) > slots.size()) {
      problem(in(call) + a_kind(kind) + " handle it never gave out" + which());
      return nullptr;
    }
    Slot& slot = slots[number(handle) - 1];
    if (!slot.live) {
      problem(in(call) + "a stale " + kind + " handle" + which());
      return nullptr;
    }
    return &slot;
  }
  const Token* find_token(TreeHandle tree, const char* call) {
    TreeSlot* slot = find(trees_, tree, call);
    // Points into the list of trees, so it holds until the next add_tree.
    return slot != nullptr ? &slot->token : nullptr;
  }
  const Token* find_kind(TreeHandle tree, Kind kind, const char* call) {
    const Token* token = find_token(tree, call);
    if (token != nullptr && token->kind != kind) {
      problem(in(call) + tree_name(token->kind) + " where " + tree_name(kind) + " belongs");
      return nullptr;
    }
    return token;
  }

  // A deque, because Lexer keeps a view of its source while the list may grow.
  std::deque<std::string> sources_;
  // Deque elements never move, so the texts tree_text hands out stay valid.
  std::deque<std::string> texts_;
  // The keys are views of the strings in texts_, so those must neither change nor go before the
  // map does.
  std::unordered_map<std::string_view, uint32_t> interned_;
  std::vector<SpanRecord> spans_;  // [0] is the call site
  // The contents of all groups, one run after another. It only grows, so a range index given out
  // once stays good for the life of the store.
  std::vector<Token> pool_;
  std::vector<Range> ranges_;
  std::vector<StreamSlot> streams_;
  std::vector<TreeSlot> trees_;
  std::vector<IterSlot> iters_;
  std::vector<std::vector<Token>> spare_;  // emptied, with their room
  // stream_build's, kept for their room.
  struct OpenGroup {
    Token group;
    size_t start;  // of its contents in the stream being built
    // Children still to come; the group is closed when this reaches 0.
    uint32_t left;
  };
  std::vector<OpenGroup> open_;
  std::string quoted_;
  LiveHandles live_;
  size_t calls_ = 0;
  std::vector<std::string> problems_;
  bool abort_on_problems_ = false;
};

namespace {

// --- Printing -------------------------------------------------------------

// Walks with an explicit stack, so depth costs heap and never stack.
std::string render(const Store& store, std::span<const Token> top, bool detailed) {
  struct Level {
    std::span<const Token> tokens;
    size_t next;
    // Empty for the top level, which has no closing delimiter to write.
    std::optional<uint32_t> delimiter;
  };
  std::vector<Level> stack{{top, 0, std::nullopt}};
  std::string out;
  bool space = false;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.tokens.size()) {
      // The closing delimiter follows the last token without a space, as the first token follows
      // the opening one: `f(a,b)` comes out as `f (a , b)`.
      if (level.delimiter) out += kCloseText[*level.delimiter];
      space = true;
      stack.pop_back();
      continue;
    }
    const Token& token = level.tokens[level.next++];
    if (space) out += ' ';
    space = true;
    switch (token.kind) {
      case Kind::Group:
        out += kOpenText[token.mode];
        space = false;
        // Pushing may move the stack and leave `level` dangling, so nothing reads it after this.
        stack.push_back({store.contents(token), 0, token.mode});
        break;
      case Kind::Ident:
      case Kind::Literal:
        if (detailed) out += token.kind == Kind::Ident ? "Ident(" : "Literal(";
        out += store.text(token);
        if (detailed) out += ')';
        break;
      case Kind::Punct:
        if (detailed) out += "Punct(";
        append_utf8(out, token.value);
        if (detailed) out += token.mode == kJoint ? ", Joint)" : ")";
        // A joint punct sticks to the next token, so `->` prints as one operator and a lifetime as
        // `'a`. The detailed form separates all tokens, since it names the spacing.
        space = detailed || token.mode != kJoint;
        break;
    }
  }
  return out;
}

// --- Lexing ---------------------------------------------------------------

struct LexOutcome {
  // Empty whenever there is an error, so a partial result is not mistaken for a whole one.
  std::vector<Token> tokens;
  std::optional<LexError> error;
};

// What kind of literal is being read; it decides which characters and escapes are allowed inside.
enum class Quote { Str, ByteStr, CStr, Char, Byte };

std::optional<uint32_t> opening(char32_t c) {
  switch (c) {
    case '(':
      return static_cast<uint32_t>(Delimiter::Parenthesis);
    case '{':
      return static_cast<uint32_t>(Delimiter::Brace);
    case '[':
      return static_cast<uint32_t>(Delimiter::Bracket);
    case kOpenInvisible:
      return static_cast<uint32_t>(Delimiter::None);
  }
  return std::nullopt;
}
std::optional<uint32_t> closing(char32_t c) {
  switch (c) {
    case ')':
      return static_cast<uint32_t>(Delimiter::Parenthesis);
    case '}':
      return static_cast<uint32_t>(Delimiter::Brace);
    case ']':
      return static_cast<uint32_t>(Delimiter::Bracket);
    case kCloseInvisible:
      return static_cast<uint32_t>(Delimiter::None);
  }
  return std::nullopt;
}

// Rust source to tokens, as the compiler lexes them and proc_macro presents
// them. Open groups are a stack on the heap, never recursion.
class Lexer {
 public:
  Lexer(Store& store, std::string_view text) : store_(store), source_(store.add_source(text)) {
    // Views the store's copy, not the constructor's argument, whose text may not live as long as
    // the tokens' spans.
    src_ = store.source(source_);
  }

  LexOutcome run() {
    // Errors anywhere in the lexer are thrown as Failure and end here as a value, so no Failure
    // reaches the caller. Texts, spans and ranges recorded before the error stay in the store
    // unused.
    try {
      // Comes first because everything after it decodes without checking.
      if (size_t bad = invalid_utf8(src_); bad != std::string_view::npos) fail(bad, "invalid UTF-8");
      while (pos_ < src_.size()) step();
      if (!frames_.empty())
        fail(frames_.back().begin,
             "unclosed delimiter `" + std::string(kOpenText[frames_.back().delimiter]) + "`");
      return {std::move(tokens_), std::nullopt};
    } catch (const Failure& failure) {
      return {{}, failure.error};
    }
  }

 private:
  struct Failure {
    LexError error;
  };
  struct Frame {
    uint32_t delimiter;
    size_t first;  // its first token in tokens_
    size_t begin;  // of the opening delimiter
    size_t end;
  };

  [[noreturn]] void fail(size_t offset, std::string message) { throw Failure{{std::move(message), offset}}; }
  // ASCII first: it is nearly all of any source.
  char32_t at(size_t pos) const {
    if (pos < src_.size() && static_cast<unsigned char>(src_[pos]) < 0x80) return src_[pos];
    return decode(src_, pos).first;
  }
  size_t width(size_t pos) const {
    // Past the end the width is 0, so a loop that advances by it has to stop at kEof of its own
    // accord.
    if (pos < src_.size() && static_cast<unsigned char>(src_[pos]) < 0x80) return 1;
    return decode(src_, pos).second;
  }
  size_t size() const { return src_.size(); }
  SpanHandle span(size_t begin, size_t end) { return store_.add_span(source_, begin, end); }
  std::string_view slice(size_t begin, size_t end) const { return src_.substr(begin, end - begin); }

  void push(const Token& token) {
    tokens_.push_back(token);
    // A new token is not joinable unless punct() says so after this call.
    joinable_ = false;
  }
  void push_text(Kind kind, size_t begin, size_t end) {
    // The text is kept exactly as written, with quotes, prefix and suffix, and `r#` for a raw
    // identifier.
    push({kind, 0, store_.intern(slice(begin, end)), span(begin, end)});
    pos_ = end;
  }

  void step() {
    size_t begin = pos_;
    char32_t c = at(begin);
    // The order of these branches matters: comments are tried before operators, since `/` is one,
    // and literal prefixes before identifiers. Each branch moves pos_ forward or fails, so run()
    // comes to an end.
    if (is_whitespace(c)) {
      pos_ += width(begin);
    } else if (c == '/' && at(begin + 1) == '/') {
      line_comment();
    } else if (c == '/' && at(begin + 1) == '*') {
      block_comment();
    } else if (std::optional<uint32_t> open = opening(c)) {
      // The group's token is made when it closes. Until then the frame remembers where its
      // contents begin in tokens_.
      frames_.push_back({*open, tokens_.size(), begin, begin + width(begin)});
      pos_ = frames_.back().end;
      joinable_ = false;
    } else if (std::optional<uint32_t> close = closing(c)) {
      close_group(*close);
    } else if (c == '"') {
      quoted(begin, begin, Quote::Str);
    } else if (c == '\'') {
      quote_or_lifetime();
    } else if (is_digit(c)) {
      number();
    } else if (is_id_start(c)) {
      if (!prefixed(c)) ident();
    } else if (is_operator(c)) {
      punct();
    } else {
      std::string shown;
      append_utf8(shown, c);
      fail(begin, "unknown start of token: `" + shown + "`");
    }
  }

  void close_group(uint32_t delimiter) {
    size_t begin = pos_;
    size_t end = begin + width(begin);
    std::string shown(kCloseText[delimiter]);
    if (frames_.empty()) fail(begin, "unexpected closing delimiter `" + shown + "`");
    Frame frame = frames_.back();
    // Points at the closing delimiter and names the offset of the open one, as either may be the
    // mistake.
    if (frame.delimiter != delimiter)
      fail(begin, "mismatched closing delimiter `" + shown + "` for `" +
                      std::string(kOpenText[frame.delimiter]) + "` at " + std::to_string(frame.begin));
    // For `f(a b)` the frame's first token is 1 and tokens_ holds `f`, `a`, `b`: the last two go
    // to the pool, the list shrinks to `f`, and the group is added as its second token. The copy
    // has to come before the resize.
    uint32_t contents = store_.add_range(std::span<const Token>(tokens_).subspan(frame.first));
    tokens_.resize(frame.first);
    frames_.pop_back();
    push({Kind::Group, delimiter, contents, span(frame.begin, end), span(frame.begin, frame.end),
          span(begin, end)});
    pos_ = end;
  }

  // Spacing as the compiler gives it: Joint when the next token is a punct
  // that follows with nothing in between.
  void punct() {
    size_t begin = pos_;
    // The spacing of a punct is known only when the next one arrives. In `->` the `-` ends at 1
    // where `>` begins, so it becomes Joint; in `- >` the second begins at 2 and `-` stays Alone.
    // This must come before the push, which changes the last token and clears joinable_.
    if (joinable_ && joinable_end_ == begin) tokens_.back().mode = kJoint;
    push({Kind::Punct, kAlone, static_cast<uint32_t>(src_[begin]), span(begin, begin + 1)});
    joinable_ = true;
    joinable_end_ = pos_ = begin + 1;
  }

  void line_comment() {
    size_t begin = pos_;
    size_t end = src_.find('\n', begin);
    if (end == std::string_view::npos) end = size();
    pos_ = end;
    bool inner = at(begin + 2) == '!';
    // Four slashes or more make an ordinary comment, not a doc comment.
    bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
    if (!inner && !outer) return;
    // With CRLF line ends the carriage return belongs to the line break, not to the doc text.
    if (src_[end - 1] == '\r') --end;
    doc(begin, end, slice(begin + 3, end), inner);
  }

  void block_comment() {
    size_t begin = pos_;
    size_t p = begin + 2;
    bool inner = at(p) == '!';
    bool outer = at(p) == '*' && at(p + 1) != '*' && at(p + 1) != '/';
    for (size_t depth = 1; depth > 0;) {
      if (p >= size()) fail(begin, "unterminated block comment");
      if (src_.substr(p, 2) == "/*") {
        ++depth;
        p += 2;
      } else if (src_.substr(p, 2) == "*/") {
        --depth;
        p += 2;
      } else {
        ++p;
      }
    }
    pos_ = p;
    if (inner || outer) doc(begin, p, slice(begin + 3, p - 2), inner);
  }

  // `#` (`!`) `[doc = "text"]`, every token spanning the whole comment.
  void doc(size_t begin, size_t end, std::string_view text, bool inner) {
    // `/// hi` becomes `#` and `[doc = " hi"]`, with the space after the slashes kept. The callers
    // have already moved pos_ past the comment.
    SpanHandle whole = span(begin, end);
    push({Kind::Punct, kAlone, '#', whole});
    if (inner) push({Kind::Punct, kAlone, '!', whole});
    Token body[] = {{Kind::Ident, 0, store_.intern("doc"), whole},
                    {Kind::Punct, kAlone, '=', whole},
                    {Kind::Literal, 0, store_.intern(quote(text, true)), whole}};
    push({Kind::Group, kBracket, store_.add_range(body), whole, whole, whole});
  }

  // Identifier characters right after a literal are its suffix.
  size_t suffix(size_t p) const {
    // Without a suffix the offset comes back unchanged. In `1u8` the digits end at 1 and the
    // suffix at 3, all of it one literal.
    if (!is_id_start(at(p))) return p;
    while (is_id_continue(at(p))) p += width(p);
    return p;
  }

  void ident() {
    size_t begin = pos_;
    size_t p = begin;
    while (is_id_continue(at(p))) p += width(p);
    char32_t next = at(p);
    // An identifier directly followed by `#` or a quote is read as a literal prefix, and the known
    // ones were taken by prefixed() before. `foo "x"` with a space is fine.
    if (next == '#' || next == '"' || next == '\'')
      fail(begin, "prefix `" + std::string(slice(begin, p)) + "` is unknown");
    push_text(Kind::Ident, begin, p);
  }

  void raw_ident() {
    size_t begin = pos_;
    size_t p = begin + 2;
    while (is_id_continue(at(p))) p += width(p);
    std::string_view name = slice(begin + 2, p);
    // Rust does not allow these names in raw form, as they keep their meaning in paths and
    // patterns.
    if (name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self")
      fail(begin, "`" + std::string(name) + "` cannot be a raw identifier");
    push_text(Kind::Ident, begin, p);
  }

  // Literals and raw identifiers that start like an identifier.
  bool prefixed(char32_t c) {
    // False means that nothing was consumed, and step() reads an ordinary identifier from the same
    // place. So `r`, `b` and `c` can still be names.
    size_t b = pos_;
    char32_t next = at(b + 1);
    if (c == 'r') {
      // After `r#` an identifier character makes a raw identifier such as `r#type`; a quote or
      // another `#` leads to a raw string.
      if (next == '#' && is_id_start(at(b + 2))) {
        raw_ident();
        return true;
      }
      if (next == '"' || next == '#') {
        raw_string(b, b, Quote::Str);
        return true;
      }
    } else if (c == 'b' || c == 'c') {
      Quote kind = c == 'b' ? Quote::ByteStr : Quote::CStr;
      if (c == 'b' && next == '\'') {
        quoted(b, b + 1, Quote::Byte);
        return true;
      }
      if (next == '"') {
        quoted(b, b + 1, kind);
        return true;
      }
      if (next == 'r' && (at(b + 2) == '"' || at(b + 2) == '#')) {
        raw_string(b, b + 1, kind);
        return true;
      }
    }
    return false;
  }

  // A lifetime is `'` (Joint) then its name, as proc_macro presents it.
  void quote_or_lifetime() {
    size_t begin = pos_;
    size_t name = begin + 1;
    char32_t first = at(name);
    size_t after_first = name + width(name);
    char32_t second = at(after_first);
    // A quote two characters on settles it: `'a'` is a character and `'a,` a lifetime. A first
    // character that cannot begin a name, as in `'('` or `'\n'`, also means a character literal.
    if (second == '\'' || (!is_id_start(first) && !is_digit(first))) return quoted(begin, begin, Quote::Char);
    size_t p = name;
    // A raw lifetime such as `'r#a`: the scan starts after the `#`, and the name token below still
    // contains `r#a`.
    if (first == 'r' && second == '#' && is_id_start(at(after_first + 1))) p = after_first + 1;
    while (is_id_continue(at(p))) p += width(p);
    // Checked before the digit rule, so `'12'` is called an overlong character and not a bad
    // lifetime.
    if (at(p) == '\'') fail(begin, "character literal may only contain one codepoint");
    if (is_digit(first)) fail(begin, "lifetimes cannot start with a number");
    push({Kind::Punct, kJoint, '\'', span(begin, name)});
    push_text(Kind::Ident, name, p);
  }

  // `begin` is the start of the token with its prefix and `quote` the offset of the opening quote:
  // for `b"x"` at 0 they are 0 and 1. The literal's text runs from `begin`.
  void quoted(size_t begin, size_t quote, Quote kind) {
    size_t p = quote + 1;
    if (kind == Quote::Char || kind == Quote::Byte) {
      char32_t c = at(p);
      if (c == kEof) fail(begin, "unterminated character literal");
      if (c == '\\') {
        p = escape(p, kind);
      } else if (c == '\'') {
        fail(begin, "empty character literal");
      } else if (c == '\n' || c == '\r' || c == '\t') {
        fail(p, "character constant must be escaped");
      } else {
        if (kind == Quote::Byte && c >= 0x80) fail(p, "non-ASCII character in byte literal");
        p += width(p);
      }
      if (at(p) != '\'') fail(begin, "unterminated character literal");
      ++p;
    } else {
      for (;;) {
        char32_t c = at(p);
        if (c == kEof) fail(begin, "unterminated double quote string");
        if (c == '"') break;
        if (c == '\\') {
          p = escape(p, kind);
          continue;
        }
        // Plain and C strings may hold non-ASCII characters as they are; byte strings need an
        // escape for them.
        if (kind == Quote::ByteStr && c >= 0x80) fail(p, "non-ASCII character in byte string literal");
        p += width(p);
      }
      ++p;
    }
    push_text(Kind::Literal, begin, suffix(p));
  }

  // Checks the escape at `p` (a backslash); returns the offset after it.
  size_t escape(size_t p, Quote kind) {
    bool bytes = kind == Quote::ByteStr || kind == Quote::Byte;
    const char* null_in_c_string = "null characters in C string literals are not supported";
    switch (at(p + 1)) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"':
        return p + 2;
      case '0':
        if (kind == Quote::CStr) fail(p, null_in_c_string);
        return p + 2;
      case 'x': {
        char32_t high = at(p + 2);
        // The second digit is read only after a valid first one, so that decoding cannot start in
        // the middle of a character.
        char32_t low = is_hex_digit(high) ? at(p + 3) : kEof;
        if (!is_hex_digit(high) || !is_hex_digit(low)) fail(p, "invalid \\x escape: two hex digits expected");
        uint32_t value = hex_value(high) * 16 + hex_value(low);
        // In text `\x` is limited to ASCII: `"\x7f"` passes and `"\x80"` fails, while `b"\x80"` is
        // fine.
        if ((kind == Quote::Str || kind == Quote::Char) && value > 0x7F)
          fail(p, "out of range hex escape: must be at most \\x7f");
        if (kind == Quote::CStr && value == 0) fail(p, null_in_c_string);
        return p + 4;
      }
      case 'u': {
        if (bytes) fail(p, "unicode escape in byte string");
        if (at(p + 2) != '{') fail(p, "incorrect unicode escape sequence: `{` expected");
        size_t q = p + 3;
        uint32_t value = 0;
        int digits = 0;
        // The end of the source is no hex digit and fails inside the loop, so the missing `}`
        // needs no test of its own. At most six digits keep the value below 2^24.
        for (; at(q) != '}'; ++q) {
          char32_t d = at(q);
          if (d == '_' && digits > 0) continue;
          if (!is_hex_digit(d)) fail(p, "invalid character in unicode escape");
          if (++digits > 6) fail(p, "overlong unicode escape");
          value = value * 16 + hex_value(d);
        }
        if (digits == 0) fail(p, "empty unicode escape");
        // Surrogates and values above 0x10FFFF are not characters in Rust.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
          fail(p, "invalid unicode character escape");
        if (kind == Quote::CStr && value == 0) fail(p, null_in_c_string);
        return q + 1;
      }
      case '\n':
        // Only strings can be continued on the next line; a character literal falls out of the
        // switch to the unknown-escape error.
        if (kind == Quote::Char || kind == Quote::Byte) break;
        for (p += 2; p < size() && std::string_view(" \t\n\r").find(src_[p]) != std::string_view::npos;) ++p;
        return p;
      case kEof:
        fail(p, "unterminated literal");
    }
    fail(p, "unknown character escape");
  }

  // `r` is the offset of the letter `r`, which a `b` or `c` may precede. Escapes are not looked
  // at: the first quote followed by enough hashes ends the literal, so in `r#"a"b"#` the quote
  // before `b` is content.
  void raw_string(size_t begin, size_t r, Quote kind) {
    size_t p = r + 1;
    size_t hashes = 0;
    while (at(p) == '#') {
      ++hashes;
      ++p;
    }
    if (at(p) != '"') fail(begin, "found invalid character; only `#` is allowed in raw string delimitation");
    if (hashes > 255)
      fail(begin, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    std::string close = raw_close(hashes);
    size_t end = src_.find(close, p + 1);
    if (end == std::string_view::npos) fail(begin, "unterminated raw string");
    for (size_t i = p + 1; i < end; ++i) {
      if (kind == Quote::ByteStr && static_cast<unsigned char>(src_[i]) >= 0x80)
        fail(i, "non-ASCII character in raw byte string literal");
      if (kind == Quote::CStr && src_[i] == '\0')
        fail(i, "null characters in C string literals are not supported");
    }
    push_text(Kind::Literal, begin, suffix(end + close.size()));
  }

  // The compiler's number rule: a `.` belongs to the number unless another
  // `.` or an identifier follows it, and a fraction must start with a digit.
  void number() {
    size_t begin = pos_;
    size_t p = begin + 1;
    // Skips digits and underscores and tells whether there was a real digit, so that `0x_` counts
    // as having none.
    auto digits = [&](bool hex) {
      bool any = false;
      for (char32_t c = at(p); c == '_' || (hex ? is_hex_digit(c) : is_digit(c)); c = at(p)) {
        any = any || c != '_';
        ++p;
      }
      return any;
    };
    int base = 10;
    bool empty = false;
    bool may_be_float = true;
    if (src_[begin] == '0') {
      char32_t c = at(p);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        ++p;
        // Binary and octal numbers take in all decimal digits here, so `0b12` is one literal with
        // an invalid digit and not two tokens.
        empty = !digits(base == 16);
        may_be_float = !empty;
      } else if (is_digit(c) || c == '_') {
        digits(false);
      } else if (c != '.' && c != 'e' && c != 'E') {
        may_be_float = false;
      }
    } else {
      digits(false);
    }
    bool is_float = false;
    bool empty_exponent = false;
    auto exponent = [&] {
      ++p;
      if (at(p) == '-' || at(p) == '+') ++p;
      empty_exponent = !digits(false);
    };
    if (may_be_float) {
      // Keeps `1..2` a range and `1.foo()` a method call, while `1.` and `1.5` are floats. `1.e5`
      // is not one either, as `e` could begin a name.
      if (at(p) == '.' && at(p + 1) != '.' && !is_id_start(at(p + 1))) {
        ++p;
        is_float = true;
        if (is_digit(at(p))) {
          digits(false);
          if (at(p) == 'e' || at(p) == 'E') exponent();
        }
      } else if (at(p) == 'e' || at(p) == 'E') {
        is_float = true;
        exponent();
      }
    }
    // The digit check below stops here, before any suffix, so the 8 in `0b1u8` is not taken for a
    // binary digit.
    size_t digits_end = p;
    if (empty) fail(begin, "no valid digits found for number");
    if (empty_exponent) fail(begin, "expected at least one digit in exponent");
    if (is_float && base != 10)
      fail(begin, std::string(base == 16  ? "hexadecimal"
                              : base == 8 ? "octal"
                                          : "binary") +
                      " float literal is not supported");
    // Starts after the two characters of the base prefix. Hexadecimal needs no check, as its scan
    // accepted hex digits only.
    for (size_t i = begin + 2; base < 10 && i < digits_end; ++i)
      if (src_[i] != '_' && src_[i] - '0' >= base)
        fail(i, "invalid digit for a base " + std::to_string(base) + " literal");
    push_text(Kind::Literal, begin, suffix(p));
  }

  Store& store_;
  uint32_t source_;
  std::string_view src_;
  size_t pos_ = 0;
  std::vector<Token> tokens_;  // the contents of every open group, outermost first
  std::vector<Frame> frames_;
  bool joinable_ = false;  // the last token is a punct that ends at joinable_end_
  size_t joinable_end_ = 0;
};

LexOutcome lex_source(Store& store, std::string_view source) { return Lexer(store, source).run(); }

std::string excerpt(std::string_view source) {
  constexpr size_t kShown = 120;
  if (source.size() <= kShown) return std::string(source);
  return std::string(source.substr(0, kShown)) + "...";
}

// Makes a plain function out of a Store method: the context pointer comes first and is turned back
// into the store, the other parameters are taken from the method's own type. The specialization
// matches non-const methods alone, so a host call declared const in Store would not compile.
template <auto Method>
struct Thunk;
template <class R, class... P, R (Store::*Method)(P...)>
struct Thunk<Method> {
  static R call(void* ctx, P... args) {
    auto* store = static_cast<Store*>(ctx);
    store->count_call();
    return (store->*Method)(args...);
  }
};

GatewiseHost make_table(Store& store) {
  GatewiseHost table{};
  // The table points at the store, which therefore must stay at its address as long as the table
  // is in use.
  table.ctx = &store;
// Expands to one assignment for each call listed in bridge.def. A missing Store method or a
// signature that differs from the table's field stops the build here.
#define GATEWISE_HOST_CALL(name, ...) table.name = &Thunk<&Store::name>::call;
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
  return table;
}

}  // namespace

std::vector<CompileError> Store::compile_errors(std::span<const Token> top) {
  std::vector<CompileError> errors;
  auto is_punct = [](const Token& token, char ch, uint32_t spacing) {
    return token.kind == Kind::Punct && token.value == static_cast<uint32_t>(ch) && token.mode == spacing;
  };
  // Two stacks in step, one with the levels and one with the next index in each, so nested groups
  // are searched in source order without recursion.
  std::vector<std::span<const Token>> stack{top};
  std::vector<size_t> next{0};
  while (!stack.empty()) {
    std::span<const Token> tokens = stack.back();
    size_t i = next.back()++;
    if (i == tokens.size()) {
      stack.pop_back();
      next.pop_back();
      continue;
    }
    const Token& token = tokens[i];
    if (token.kind == Kind::Group) {
      stack.push_back(contents(token));
      next.push_back(0);
      continue;
    }
    // The kind is tested before text(), as the value of other tokens need not be a text index. Two
    // more tokens must follow for the `!` and the group.
    if (token.kind != Kind::Ident || text(token) != "compile_error" || i + 2 >= tokens.size()) continue;
    const Token& bang = tokens[i + 1];
    const Token& body = tokens[i + 2];
    if (bang.kind != Kind::Punct || bang.value != '!' || body.kind != Kind::Group) continue;
    std::span<const Token> inside = contents(body);
    // Only a single literal counts as a message; a call like `compile_error!(concat!(..))` is
    // passed over.
    if (inside.size() != 1 || inside[0].kind != Kind::Literal) continue;
    std::optional<std::string> message = string_value(text(inside[0]));
    if (!message) continue;
    // Take in a leading path such as `::core::`.
    size_t start = i;
    // In `::core::compile_error` the name is token 5: the colons at 4 and 3 and the `core` at 2
    // bring `start` to 2, the colons at 1 and 0 bring it to 0. The test for 0 keeps the look at
    // the token before from running off the front.
    while (start >= 2 && is_punct(tokens[start - 1], ':', kAlone) &&
           is_punct(tokens[start - 2], ':', kJoint)) {
      start -= 2;
      if (start == 0 || tokens[start - 1].kind != Kind::Ident) break;
      --start;
    }
    errors.push_back({*message, text_between(tokens[start].span, body.span)});
  }
  return errors;
}

bool Store::same_tokens(std::span<const Token> a, std::span<const Token> b) const {
  // Pairs still to be compared. Their order does not matter, since the first difference found
  // settles the answer. Spans are not compared.
  std::vector<std::pair<std::span<const Token>, std::span<const Token>>> stack{{a, b}};
  while (!stack.empty()) {
    auto [left, right] = stack.back();
    stack.pop_back();
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
      const Token& x = left[i];
      const Token& y = right[i];
      if (x.kind != y.kind || x.mode != y.mode) return false;
      // One range of the pool is the same contents.
      if (x.kind == Kind::Group && x.value != y.value) {
        // Different ranges may still hold equal tokens, so the contents are compared later. For
        // the other kinds different values mean different tokens.
        stack.emplace_back(contents(x), contents(y));
      } else if (x.value != y.value) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace detail

// --- TestHost -------------------------------------------------------------

namespace {
// The innermost live host of the thread. Each TestHost remembers the one before it, so hosts may
// nest as long as they are destroyed in reverse order.
thread_local TestHost* current_test_host = nullptr;

TokenStream empty_stream(detail::Store& store) { return TokenStream::adopt(store.add_stream({})); }
}  // namespace

std::ostream& operator<<(std::ostream& out, const LexError& error) {
  return out << error.message << " (at byte " << error.offset << ")";
}
std::ostream& operator<<(std::ostream& out, const CompileError& error) {
  return out << "compile_error \"" << error.message << "\" over `" << error.text << "`";
}
std::ostream& operator<<(std::ostream& out, const LiveHandles& live) {
  return out << live.streams << " streams, " << live.trees << " trees, " << live.iters << " iterators";
}

// The table holds the store's address and scope_ is made from the table, so the members have to be
// initialized in this order.
TestHost::TestHost()
    : store_(std::make_unique<detail::Store>()),
      table_(detail::make_table(*store_)),
      previous_(std::exchange(current_test_host, this)),
      scope_(table_) {}

TestHost::~TestHost() {
  // Whatever the test still holds at this point counts as a leak, so streams and trees must be
  // gone or consumed before the host is destroyed.
  if (!allow_leaks_ && live_handles() != 0) {
    std::ostringstream message;
    message << "test host: still live at the end: " << live();
    if (store_->aborts_on_problems()) {
      std::fprintf(stderr, "%s\n", message.str().c_str());
      std::abort();
    }
    ADD_FAILURE() << message.str();
  }
  current_test_host = previous_;
}

TestHost& TestHost::current() {
  if (current_test_host == nullptr) {
    std::fputs("test host: no TestHost is live on this thread\n", stderr);
    std::abort();
  }
  return *current_test_host;
}

Lexed TestHost::try_lex(std::string_view source) {
  detail::LexOutcome outcome = detail::lex_source(*store_, source);
  if (outcome.error) return {std::nullopt, std::move(outcome.error)};
  // The new stream handle belongs to the returned TokenStream.
  return {TokenStream::adopt(store_->add_stream(std::move(outcome.tokens))), std::nullopt};
}

TokenStream TestHost::lex(std::string_view source) {
  Lexed lexed = try_lex(source);
  if (lexed.stream) return std::move(*lexed.stream);
  // A source that does not lex fails the test at once, and the empty stream lets the test's code
  // go on.
  ADD_FAILURE() << "lex: " << *lexed.error << " in: " << detail::excerpt(source);
  return empty_stream(*store_);
}

std::optional<LexError> TestHost::lex_error(std::string_view source) {
  // Makes no stream, so there is no handle to drop even when the source lexes well.
  return detail::lex_source(*store_, source).error;
}

std::string TestHost::print(TokenStream&& stream) {
  // Printing consumes the stream: release() gives up the wrapper's ownership and take_stream ends
  // the handle, so it no longer counts as live.
  std::vector<detail::Token> tokens = store_->take_stream(std::move(stream).release(), "print");
  return detail::render(*store_, tokens, false);
}

std::string TestHost::print(TokenTree&& tree) {
  std::optional<detail::Token> token = store_->take_tree(std::move(tree).release(), "print");
  if (!token) return "";
  // The tree is rendered as a list of one token.
  return detail::render(*store_, std::span<const detail::Token>(&*token, 1), false);
}

std::string TestHost::canonical(std::string_view source) {
  // Renders straight from the lexer's tokens, without a handle. Spacing thus comes out as print()
  // writes it, and `a+b` gives `a + b`, which makes it the expected side of a comparison.
  detail::LexOutcome outcome = detail::lex_source(*store_, source);
  if (outcome.error) {
    ADD_FAILURE() << "canonical: " << *outcome.error << " in: " << detail::excerpt(source);
    return "<lex error>";
  }
  return detail::render(*store_, outcome.tokens, false);
}

std::string TestHost::describe(TokenStream&& stream) {
  std::vector<detail::Token> tokens = store_->take_stream(std::move(stream).release(), "describe");
  // The detailed form shows kinds and spacing: `a->b` gives `Ident(a) Punct(-, Joint) Punct(>)
  // Ident(b)`.
  return detail::render(*store_, tokens, true);
}

// Compares what is inside; the delimiters of the two groups themselves play no part. Both groups
// stay live, and a bad handle gives false after its report.
bool TestHost::same_contents(const Group& a, const Group& b) {
  const detail::Token* left = store_->find_group(a.handle(), "same_contents");
  const detail::Token* right = store_->find_group(b.handle(), "same_contents");
  return left != nullptr && right != nullptr &&
         store_->same_tokens(store_->contents(*left), store_->contents(*right));
}

std::string TestHost::text_under(Span span) const { return store_->text_under(span.handle()); }
std::string TestHost::text_between(Span begin, Span end) const {
  return store_->text_between(begin.handle(), end.handle());
}
Span TestHost::open_span(const Group& group) const {
  const detail::Token* token = store_->find_group(group.handle(), "open_span");
  // The opening delimiter alone, where the group's own span covers everything up to the closing
  // one.
  return Span(token != nullptr ? token->open : store_->span_call_site());
}
Span TestHost::close_span(const Group& group) const {
  const detail::Token* token = store_->find_group(group.handle(), "close_span");
  return Span(token != nullptr ? token->close : store_->span_call_site());
}

std::vector<CompileError> TestHost::compile_errors(TokenStream&& stream) {
  std::vector<detail::Token> tokens = store_->take_stream(std::move(stream).release(), "compile_errors");
  return store_->compile_errors(tokens);
}

namespace {
TokenStream run_macro(TestHost& host, const GatewiseHost& table, std::string_view name, std::string_view args,
                      std::optional<std::string_view> item) {
  const MacroInfo* macro = nullptr;
  for (const MacroInfo& info : MACROS)
    if (view(info.name) == name) macro = &info;
  // A function-like macro must come without an item and any other kind with one; a mismatch is
  // reported like an unknown name.
  if (macro == nullptr || (macro->kind == MacroKind::Function) != !item) {
    ADD_FAILURE() << "expand: no " << (item ? "attribute" : "function-like") << " macro named `" << name
                  << "`";
    return host.lex("");
  }
  // release() hands the streams over to the core, so this side must not drop them. A zero handle
  // stands for the absent item.
  StreamHandle input = host.lex(args).release();
  StreamHandle annotated = item ? host.lex(*item).release() : StreamHandle{};
  // The core knows a macro by its position in MACROS, hence the pointer difference.
  StreamHandle output = gatewise_expand(&table, static_cast<uint32_t>(macro - MACROS), input, annotated,
                                        TEST_COMPILER, Lints::Allow, Utf8{"", 0});
  // A zero handle cannot be adopted as a stream, so the caller gets an empty one and the test has
  // failed.
  if (output == StreamHandle{}) {
    // As the Rust host reports it.
    ADD_FAILURE() << "gatewise: internal error in `" << name << "`: the core gave back no stream";
    return host.lex("");
  }
  return TokenStream::adopt(output);
}
}  // namespace

TokenStream TestHost::expand(std::string_view name, std::string_view args, std::string_view item) {
  // An empty item still counts as an item, so this overload reaches attribute macros only; the one
  // without `item` reaches the function-like ones.
  return run_macro(*this, table_, name, args, item);
}
TokenStream TestHost::expand(std::string_view name, std::string_view input) {
  return run_macro(*this, table_, name, input, std::nullopt);
}

LiveHandles TestHost::live() const noexcept { return store_->live(); }
size_t TestHost::host_calls() const noexcept { return store_->calls(); }
void TestHost::abort_on_problems() noexcept { store_->abort_on_problems(); }
const std::vector<std::string>& TestHost::problems() const noexcept { return store_->problems(); }

// Shorthands for tests, which need not name their host. Each aborts through current() when no
// TestHost is live on the thread, and with nested hosts the innermost one answers, so a handle
// made under another host must not be passed in.
TokenStream lex(std::string_view source) { return TestHost::current().lex(source); }
std::string print(TokenStream&& stream) { return TestHost::current().print(std::move(stream)); }
std::string print(TokenTree&& tree) { return TestHost::current().print(std::move(tree)); }
std::string canonical(std::string_view source) { return TestHost::current().canonical(source); }
std::string describe(TokenStream&& stream) { return TestHost::current().describe(std::move(stream)); }
std::string text_under(Span span) { return TestHost::current().text_under(span); }
std::string text_between(Span begin, Span end) { return TestHost::current().text_between(begin, end); }
std::vector<CompileError> compile_errors(TokenStream&& stream) {
  return TestHost::current().compile_errors(std::move(stream));
}
TokenStream expand(std::string_view name, std::string_view args, std::string_view item) {
  return TestHost::current().expand(name, args, item);
}
TokenStream expand(std::string_view name, std::string_view input) {
  return TestHost::current().expand(name, input);
}

}  // namespace gatewise::testing
