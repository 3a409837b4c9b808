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
  enum class Kind : uint8_t { Stable, Beta, Nightly, Date, Since, Before, Release, Not, Any, All };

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
// One selector; a token after it is left in the cursor for the caller.
Expected<Expr> parse(IterImpl& iter);
// The selector an attribute spells with its own name: `keyword` (at the call
// site) followed by `args` in parentheses, unless `args` is empty. The whole
// input must be read.
Expected<Expr> parse_attribute(Str keyword, TokenStream args);
// Selectors separated by commas, with an optional trailing comma, to the end.
Expected<Vec<Expr>> parse_comma_separated(IterImpl& iter);
}  // namespace expr

}  // namespace gatewise
