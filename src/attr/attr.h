// The arguments of `#[attr(selector, attributes...)]` and `#[attr(selector, const)]`.
#pragma once

#include <variant>

#include "error/error.h"
#include "expr/expr.h"
#include "lib/tokens.h"

namespace gatewise {

// What `attr` adds when its selector holds.
struct Then {
  // The keyword `const`: make the function a `const fn`.
  struct Const {
    Span span;
  };
  // Attribute tokens, as written after the comma.
  struct Attribute {
    TokenStream tokens;
  };
  std::variant<Const, Attribute> value;
};

struct Args {
  Expr condition;
  Then then;
};

namespace attr {
Expected<Args> parse(TokenStream args);
}  // namespace attr

}  // namespace gatewise
