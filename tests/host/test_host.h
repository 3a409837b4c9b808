// An in-memory token host for the unit tests. It implements the same C ABI as
// the compiler-side host, lexes Rust source text into tokens with the spans
// and spacing the compiler would give them, and prints tokens back as text, so
// a test reads as source in, source out:
//
//   TestHost host;
//   EXPECT_EQ(print(expand("since", "1.34", "fn f() {}")), canonical("fn f() {}"));
//
// Canonical print form: tokens are separated by one space, except that there is
// no space after a Joint punct and none just inside a group's delimiters;
// groups print as `(...)`, `[...]`, `{...}` and invisible ones as `«...»`;
// identifiers and literals print as written. So
// `#[allow(clippy::incompatible_msrv)] fn f() {}` prints as
// `# [allow (clippy :: incompatible_msrv)] fn f () {}`. A Joint punct before
// a non-punct shows as such (`'a`, `#[`); one just before a closing delimiter
// or at the end looks Alone, which is also all the compiler makes of it.
//
// Misuse by the code under test (a released handle used again, a handle of the
// wrong kind, an invalid identifier or punct character) is recorded in
// problems() and reported as a non-fatal GoogleTest failure; handles still live
// when the host dies are reported too. The call then returns a harmless value.
// Outside GoogleTest (the fuzz target), abort_on_problems() makes each of these
// print to stderr and abort instead.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.h"
#include "bridge/bridge.h"
#include "model/model.h"

namespace gatewise {
// How GoogleTest shows the core's text in a failure message.
std::ostream& operator<<(std::ostream& out, Str text);
void PrintTo(Str text, std::ostream* out);
}  // namespace gatewise

namespace gatewise::testing {

// The core's text types to and from the standard library's.
inline std::string_view view(Str text) {
  return text.len == 0 ? std::string_view() : std::string_view(text.ptr, text.len);
}
// Text as it crosses the boundary.
inline std::string_view view(Utf8 text) {
  return text.len == 0 ? std::string_view() : std::string_view(text.ptr, text.len);
}
inline std::string str(Str text) { return std::string(view(text)); }
inline std::string str(const Text& text) { return str(text.view()); }
// Borrows `text`, which must outlive the Str.
inline Str as_str(std::string_view text) { return {text.data(), text.size()}; }

// The compiler that expand() and the fuzzer's own calls name to the core, as
// the Rust host names the one it runs on: stable 1.93.1.
inline constexpr CompilerInfo TEST_COMPILER{93, 1, bridge::CompilerChannel::Stable, 0, 0, 0};

namespace detail {
class Store;
}

// Where and why the lexer stopped.
struct LexError {
  std::string message;
  size_t offset = 0;  // in bytes, into the source
  friend bool operator==(const LexError&, const LexError&) = default;
};
std::ostream& operator<<(std::ostream& out, const LexError& error);

// The outcome of try_lex: exactly one of the two is set.
struct Lexed {
  std::optional<TokenStream> stream;
  std::optional<LexError> error;
};

// A `compile_error ! { "message" }` found in a macro's output.
struct CompileError {
  std::string message;  // the literal's value, unescaped
  std::string text;     // the source text the error covers
  friend bool operator==(const CompileError&, const CompileError&) = default;
};
std::ostream& operator<<(std::ostream& out, const CompileError& error);

struct LiveHandles {
  size_t streams = 0;
  size_t trees = 0;
  size_t iters = 0;
  size_t total() const noexcept { return streams + trees + iters; }
  friend bool operator==(const LiveHandles&, const LiveHandles&) = default;
};
std::ostream& operator<<(std::ostream& out, const LiveHandles& live);

// One macro call's worth of host. Constructing it makes it the current host
// (bridge::Scope) until it is destroyed; declare it before any token so the
// tokens are given back before the store goes.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The innermost live host of this thread; aborts if there is none.
  static TestHost& current();
  const GatewiseHost& table() const noexcept { return table_; }

  // Lexes Rust source; a lexer error fails the test and gives an empty stream.
  TokenStream lex(std::string_view source);
  Lexed try_lex(std::string_view source);
  // The first lexer error, if any.
  std::optional<LexError> lex_error(std::string_view source);

  // The canonical print form (see above).
  std::string print(TokenStream&& stream);
  std::string print(TokenTree&& tree);
  // lex then print, without creating any handle.
  std::string canonical(std::string_view source);
  // Every token with its kind and, for a Joint punct, its spacing:
  // `Ident(a) Punct(:, Joint) Punct(:) Literal("x") (Ident(b))`.
  std::string describe(TokenStream&& stream);
  // Whether the two groups' contents describe() alike, found without writing
  // them out: contents passed on by handle are known alike at once.
  bool same_contents(const Group& a, const Group& b);

  // The source text under a span; "<call_site>" for the call-site span.
  std::string text_under(Span span) const;
  // The source text from the start of `begin` to the end of `end`.
  std::string text_between(Span begin, Span end) const;
  Span open_span(const Group& group) const;
  Span close_span(const Group& group) const;

  // Every `compile_error!` in the stream, at any depth, in order.
  std::vector<CompileError> compile_errors(TokenStream&& stream);

  // Runs the attribute macro named `name` in lib/macros.def on lexed `args`
  // and `item`, as the compiler would. A core failure (gatewise_expand
  // returning 0) fails the test and gives an empty stream.
  TokenStream expand(std::string_view name, std::string_view args, std::string_view item);
  // The same for a function-like macro, which has no item.
  TokenStream expand(std::string_view name, std::string_view input);

  LiveHandles live() const noexcept;
  size_t live_handles() const noexcept { return live().total(); }
  // How many calls the core has made through table() so far.
  size_t host_calls() const noexcept;
  // Every misuse seen so far, oldest first.
  const std::vector<std::string>& problems() const noexcept;
  // Leaves handles that are still live at destruction unreported.
  void allow_leaks() noexcept { allow_leaks_ = true; }
  // From now on a problem, or a handle still live when the host dies, is
  // printed to stderr and aborts the process rather than failing a test.
  void abort_on_problems() noexcept;

 private:
  std::unique_ptr<detail::Store> store_;
  GatewiseHost table_;
  TestHost* previous_;
  bool allow_leaks_ = false;
  // Last, so the scope is left before anything else goes.
  bridge::Scope scope_;
};

// The same as the members, on TestHost::current().
TokenStream lex(std::string_view source);
std::string print(TokenStream&& stream);
std::string print(TokenTree&& tree);
std::string canonical(std::string_view source);
std::string describe(TokenStream&& stream);
std::string text_under(Span span);
std::string text_between(Span begin, Span end);
std::vector<CompileError> compile_errors(TokenStream&& stream);
TokenStream expand(std::string_view name, std::string_view args, std::string_view item);
TokenStream expand(std::string_view name, std::string_view input);

}  // namespace gatewise::testing
