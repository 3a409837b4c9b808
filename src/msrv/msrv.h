// What the cargo feature `msrv` asks of the macros: the oldest release on
// which a selector lets code be compiled, what kept code then carries for
// clippy's `incompatible_msrv`, and whether the crate's rust-version alone
// decides a selector. Plain values: nothing here knows of tokens.
#pragma once

#include "base/base.h"
#include "expr/expr.h"
#include "version/version.h"

// The build script defines GATEWISE_MSRV=1 only with the cargo feature
// `msrv`, and compiles src/msrv/ only then: without it, the code that calls
// in here stands in `if constexpr (msrv::COMPILED)` and is never emitted.
#ifndef GATEWISE_MSRV
#define GATEWISE_MSRV 0
#endif

namespace gatewise {

// What the crate being built tells the macros.
struct CrateInfo {
  bool msrv = false;             // the cargo feature `msrv` is on
  Option<Release> rust_version;  // its `rust-version`, if it has one
};

// What kept code carries: `#[allow(clippy::incompatible_msrv)]`,
// `#[clippy::msrv = "1.minor[.patch]"]`, or nothing.
struct Marking {
  enum class Kind : uint8_t { Allow, Msrv, Nothing };
  Kind kind = Kind::Allow;
  Text release;  // Msrv: `1.70`, or `1.70.2` with a patch
};

// Growable text, for what has no bound: a warning quotes a whole selector.
using LongText = Vec<char>;
inline Str view(const LongText& text) { return {text.begin(), text.size()}; }

namespace msrv {

inline constexpr bool COMPILED = GATEWISE_MSRV != 0;

// The first release whose clippy has `incompatible_msrv`; older ones do not
// know the lint, and the oldest reject `#[clippy::msrv]` on an item.
inline constexpr uint16_t LINT_MINOR = 78;

// A `rust-version` as cargo passes it (`1.63`, `1.63.1`, `1`); none for
// empty text or anything else.
Option<Release> parse_rust_version(Str text);

// The oldest release, at or after `floor` (the crate's rust-version), on
// which `selector` holds on a stable or beta compiler: Release; Any when it
// holds at `floor` already (it adds nothing to it); Never when no stable or
// beta compiler from `floor` on satisfies it (nightly only).
struct Oldest {
  enum class Kind : uint8_t { Release, Any, Never };
  Kind kind = Kind::Never;
  uint16_t minor = 0;
  uint16_t patch = 0;
};
Oldest oldest(const Expr& selector, const Release& floor = {});

// What code kept under `selector` carries, for a crate built by `compiler`:
// the release `oldest` gives from the crate's rust-version, nothing when that
// is the rust-version, the allowance for nightly-only selectors and for a
// clippy without the lint.
Marking marking(const Expr& selector, const CrateInfo& crate, const Version& compiler);

// `all(not(earlier[0]), ..., not(earlier[n-1]), arm)`: when select! chooses
// the arm after `earlier`; `arm` is null for `_`.
Expr chosen_when(const Vec<Expr>& earlier, const Expr* arm);

// The selector's value when the crate's rust-version alone decides it: the
// same on every compiler from `rust_version` on, on every channel, because
// of release atoms (`since(X)` holds, `before(X)` fails, `stable(X)` fails
// for an X older than `rust_version`), where it is not decided without them.
Option<bool> decided(const Expr& selector, const Release& rust_version);

// What a warning says: "`since(1.60)` always holds: this crate's
// rust-version is 1.63, so the gate can go", or "... never holds: ..., so
// " then `never` ("the item is never compiled").
LongText warning(const Expr& selector, bool holds, const Release& rust_version, Str never);

// `selector` written back as source: `any(stable, since(1.34.0))`.
void append_selector(LongText& out, const Expr& selector);

}  // namespace msrv
}  // namespace gatewise
