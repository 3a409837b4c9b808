// The arguments of `#[attr(selector, attributes...)]` and `#[attr(selector, const)]`.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "expr/expr.h"
#include "model/model.h"

namespace gatewise {

// What `attr` adds when its selector holds: the keyword `const` (make the
// function a `const fn`), or attribute tokens as written after the comma.
// The tokens are trees rather than a stream, so that they go into the output
// as they are, with no stream made for them on the way.
struct Then {
  enum class Kind : uint8_t { Const, Attribute };
  Kind kind = Kind::Attribute;
  Span const_span;        // Const: the keyword's span
  Vec<TokenTree> tokens;  // Attribute
};

struct Args {
  Expr condition;
  Then then;
};

namespace attr {
Expected<Args> parse(TokenStream args);
}  // namespace attr

}  // namespace gatewise
