// What an item or a statement is, read from its first trees: a mark for
// clippy goes only before an item or a `let`, and a warning only where it
// can stand.
#pragma once

#include "base/base.h"
#include "model/model.h"

namespace gatewise::item {

enum class Start : uint8_t {
  Let,    // a `let` statement
  Fn,     // a function, with or without a body
  Free,   // an item that stands only among items: struct, enum, union,
          // trait, impl, mod, use, extern crate or block, macro_rules!
  Assoc,  // `const NAME`, `type NAME` or a `static`, which may stand in an
          // impl, a trait or an extern block
  Other,  // no item and no `let`: an expression, a type, a pattern, a macro call
};

// What the statement that begins at trees[from] is, past its outer
// attributes and visibility. A function type (`fn(u32)`, `extern "C"
// fn()`), a block (`unsafe { }`, `const { }`, `async { }`) and `impl Trait`
// without a body are Other.
Start classify(const Vec<TokenTree>& trees, size_t from);

// After the outer attributes at trees[from]: the index of the first tree
// that is not one.
size_t skip_attributes(const Vec<TokenTree>& trees, size_t from);

}  // namespace gatewise::item
