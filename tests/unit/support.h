// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "date/date.h"
#include "error/error.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "lib/macros.h"
#include "test_host.h"
#include "token/token.h"
#include "version/version.h"

namespace gatewise::testing {

inline Version stable_version(uint16_t minor, uint16_t patch) {
  return {minor, patch, {Channel::Kind::Stable, {}}};
}
inline Version beta_version(uint16_t minor, uint16_t patch) {
  return {minor, patch, {Channel::Kind::Beta, {}}};
}
inline Version nightly_version(uint16_t minor, Date date) {
  return {minor, 0, {Channel::Kind::Nightly, date}};
}
inline Version dev_version(uint16_t minor) { return {minor, 0, {Channel::Kind::Dev, {}}}; }

// `2025-02-25`, as the core writes a date in its messages.
inline std::string str(const Date& date) { return str(to_text(date)); }

// A selector written back in its source form, with releases and dates as
// parsed: `any(stable, since(1.34.0), nightly(2025-01-01))`.
inline std::string to_text(const Expr& expr) {
  std::string out;
  // Children still to print for each open combinator, innermost last.
  std::vector<uint32_t> open;
  auto release = [](const Release& r) {
    std::string text = "1." + std::to_string(r.minor);
    if (r.patch) text += "." + std::to_string(*r.patch);
    return text;
  };
  auto bound = [&](const Bound& b) {
    return b.kind == Bound::Kind::Release ? release(b.release) : str(b.date);
  };
  for (const Expr::Node& node : expr.nodes()) {
    if (!open.empty() && out.back() != '(') out += ", ";
    switch (node.kind) {
      case Expr::Kind::Stable:
        out += "stable";
        break;
      case Expr::Kind::Beta:
        out += "beta";
        break;
      case Expr::Kind::Nightly:
        out += "nightly";
        break;
      case Expr::Kind::Date:
        out += "nightly(" + str(node.date) + ")";
        break;
      case Expr::Kind::Since:
        out += "since(" + bound(node.bound) + ")";
        break;
      case Expr::Kind::Before:
        out += "before(" + bound(node.bound) + ")";
        break;
      case Expr::Kind::Release:
        out += "stable(" + release(node.release) + ")";
        break;
      case Expr::Kind::Not:
        out += "not(";
        break;
      case Expr::Kind::Any:
        out += "any(";
        break;
      case Expr::Kind::All:
        out += "all(";
        break;
    }
    const bool combinator =
        node.kind == Expr::Kind::Not || node.kind == Expr::Kind::Any || node.kind == Expr::Kind::All;
    if (combinator) {
      open.push_back(node.arity);
    } else if (!open.empty()) {
      open.back() -= 1;
    }
    // Close every combinator whose last child this was.
    while (!open.empty() && open.back() == 0) {
      out += ')';
      open.pop_back();
      if (!open.empty()) open.back() -= 1;
    }
  }
  return out;
}

// The source text under the span of every token, depth first: a group gives
// its whole span, then its contents. "<call_site>" for the call-site span.
inline std::vector<std::string> span_texts(TokenStream stream) {
  std::vector<std::string> out;
  TokenStreamIter iter = std::move(stream).into_iter();
  while (TokenTree tree = iter.next()) {
    out.push_back(text_under(tree.span()));
    if (const Group* group = tree.group()) {
      std::vector<std::string> inner = span_texts(group->stream());
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

// The error when `stream` is one `compile_error!` invocation and nothing else.
inline std::optional<CompileError> sole_error(TokenStream stream) {
  TokenStream copy;
  size_t trees = 0;
  TokenStreamIter iter = std::move(stream).into_iter();
  while (TokenTree tree = iter.next()) {
    ++trees;
    copy.push(std::move(tree));
  }
  std::vector<CompileError> errors = compile_errors(std::move(copy));
  if (trees != 3 || errors.size() != 1) return std::nullopt;
  return errors.front();
}

// An error as the user sees it, from the `compile_error!` it becomes: the
// message and the source text it covers.
inline CompileError seen(Error error) {
  std::optional<CompileError> shown = sole_error(std::move(error).into_compile_error());
  return shown ? *shown : CompileError{"<not one compile_error!>", ""};
}
template <class T>
CompileError seen(Expected<T> result) {
  if (result) return {"<no error>", ""};
  return seen(std::move(result).take_error());
}

// The value of a result that must hold one; an error fails the test and
// gives T's default.
template <class T>
T value(Expected<T> result) {
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << seen(std::move(result));
    return T();
  }
  return std::move(result).take();
}

// The macro of lib/macros.def named `name`.
inline const MacroInfo& macro(std::string_view name) {
  for (const MacroInfo& info : MACROS) {
    if (view(info.name) == name) return info;
  }
  ADD_FAILURE() << "no macro " << name;
  return MACROS[0];
}

// Parses one selector from source text, the whole of it, as `cfg!` does.
inline Expected<Expr> parse_selector(std::string_view source) { return expr::parse_whole(lex(source)); }

}  // namespace gatewise::testing
