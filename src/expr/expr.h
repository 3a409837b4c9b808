// Selectors: `since(1.34)`, `any(stable, nightly(2025-01-01))`, ... parsed
// into a tree that holds no tokens, and evaluated against a compiler version.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"
#include "version/version.h"

namespace gatewise {

class Expr {
 public:
  // The first eight are the selectors a keyword begins, in the order of
  // expr/keywords.def; then `stable(1.34)` and `nightly(2025-01-01)`.
  enum class Kind : uint8_t { Stable, Beta, Nightly, Since, Before, Not, Any, All, Release, Date };

  // One selector of the tree. The tree is kept flat, in prefix order, so that
  // neither parsing, evaluating nor releasing a deeply nested selector recurses.
  struct Node {
    Kind kind = Kind::Stable;
    uint32_t arity = 0;           // direct children: Not has one, Any and All any number
    uint32_t size = 1;            // nodes in this subtree, itself included
    Date date{};                  // Date
    Bound bound{};                // Since, Before
    gatewise::Release release{};  // Release
  };

  Expr() = default;
  explicit Expr(Vec<Node> nodes) : nodes_(move(nodes)) {}

  bool eval(const Version& version) const;
  // The root comes first; a node's children follow it, each with its subtree.
  const Vec<Node>& nodes() const noexcept { return nodes_; }

 private:
  Vec<Node> nodes_;
};

namespace expr {
// The keywords of the selector language, from expr/keywords.def.
inline constexpr Str KEYWORDS[] = {
#define GATEWISE_KEYWORD(name) #name,
#include "expr/keywords.def"
#undef GATEWISE_KEYWORD
};
inline constexpr size_t KEYWORD_COUNT = sizeof(KEYWORDS) / sizeof(KEYWORDS[0]);

// One selector, its tokens read (see Token); a token after it is left in the
// cursor for the caller, who reads it too, as the selector may have peeked it.
Expected<Expr> parse(IterImpl& iter);
// A selector that is the whole input, as `cfg!` takes it.
Expected<Expr> parse_whole(TokenStream input);
// The selector an attribute spells with its own name: `keyword` (at the call
// site) followed by `args` in parentheses, unless `args` is empty. The whole
// input must be read.
Expected<Expr> parse_attribute(Str keyword, TokenStream args);
}  // namespace expr

}  // namespace gatewise
