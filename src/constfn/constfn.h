// Turning a function item into a `const fn`.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "model/model.h"

namespace gatewise {

// The function qualifiers that may stand between `const` and `fn`, in the
// order the language allows them.
struct Qualifiers {
  enum Value : uint8_t { None, Async, Unsafe, Extern, Abi };
  // `async`, `unsafe` and `extern`; any other identifier is None.
  static Qualifiers from_ident(const Ident& ident);

  Value value = None;
  friend bool operator>(Qualifiers a, Qualifiers b) { return a.value > b.value; }
};

namespace constfn {
// Inserts `const` (spanned at `const_span`) before the first top-level `fn`
// and the qualifiers directly before it. Fails when the item has no `fn`.
Expected<TokenStream> insert_const(TokenStream item, Span const_span);
}  // namespace constfn

}  // namespace gatewise
