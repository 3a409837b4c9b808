// What the cargo feature `msrv` writes into the macros' output besides the
// item: `#[clippy::msrv]`, and one note that keeps the output true to the
// crate's rust-version (a read of it that rustc records, so that cargo
// expands again when it changes) and warns where the rust-version decides
// a gate.
#pragma once

#include "base/base.h"
#include "expr/expr.h"
#include "msrv/msrv.h"
#include "tokens/tokens.h"

namespace gatewise::msrv {

// `#[clippy::msrv = "<release>"]`; `release` must live until `out` is built.
TokenStreamBuilder& attribute(TokenStreamBuilder& out, Str release);

// `const _: () = { let _ = option_env!("CARGO_PKG_RUST_VERSION"); };`, and,
// with a `warning`, `#[deprecated(note = "<warning>")] struct StaleGate;
// let _ = StaleGate;` in its block, the use at `at`. It stands wherever an
// item or a statement can. rustc records the read in the crate's dep-info,
// which cargo compares on the next build. Stable Rust gives a procedural
// macro no warning of its own; a deprecated item's note reads on every
// compiler, and an `#[allow(deprecated)]` around it silences it. `warning`
// must live until `out` is built.
TokenStreamBuilder& note(TokenStreamBuilder& out, Str warning, Span at);

// `item`, if `kept`, into `out` with the note where it can stand: first in
// a function's body, which an `#[allow(deprecated)]` on the function
// covers; after an item that stands only among items, without the warning
// if the item allows the lint. A `const`, a `type`, a `static`, a function
// without a body and a dropped function get none: they may stand in an
// impl, a trait or an extern block, which can have nothing beside them.
void place(TokenStreamBuilder& out, TokenStream item, bool kept, Str warning, Span at);

// The rest of a selector attribute's or `attr`'s output, what the marking
// and the added attributes are in `out` already: the item if `kept`, and the
// note, whose warning says what the crate's rust-version decides of
// `selector`; `never` ends the one of a selector that never holds.
TokenStream finish(TokenStreamBuilder out, const Expr& selector, bool kept, TokenStream item,
                   const CrateInfo& crate, Str never);

// What `select!` learns of its arms, read in order: the selectors of the
// arms before the chosen one, which decide with its own when it is chosen;
// what the chosen arm's items carry; and the warnings of the arms whose
// selectors the crate's rust-version decides.
struct Arms {
  struct Warning {
    LongText message;
    Span at;
  };
  bool chosen = false;
  Vec<Expr> earlier;
  Marking marking;
  Vec<Warning> warnings;
};

// One more arm: its selector (null for `_`, which is taken) written at
// `at`; `chosen` when it is the arm this compiler takes.
void see_arm(Arms& arms, Expr* selector, Span at, bool chosen, const CrateInfo& crate,
             const Version& compiler);

// One note with the first warning, and one more for each further warning.
TokenStreamBuilder& notes(TokenStreamBuilder& out, const Arms& arms);

}  // namespace gatewise::msrv
