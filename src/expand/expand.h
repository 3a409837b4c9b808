// What the attribute macros emit once their selector is known.
#pragma once

#include "attr/attr.h"
#include "base/base.h"
#include "error/error.h"
#include "lib/tokens.h"
#include "version/version.h"

namespace gatewise::expand {

// The body of the eight selector attributes: `name(args)` decides whether the
// item stays. Gives the item behind the lint allowance, nothing, or an error.
TokenStream cfg(Str name, TokenStream args, TokenStream item, const Version& version = COMPILER_VERSION);

// Whether the clippy of `version` knows `clippy::incompatible_msrv`: it came in
// 1.78, and an older clippy warns about an allowance of a lint it does not know.
bool knows_incompatible_msrv(const Version& version);

// `#[allow(clippy::incompatible_msrv)]`, when `version` knows the lint, added
// to `out`: code kept for a newer compiler may use what the crate's minimum
// version lacks.
TokenStreamBuilder& allow_incompatible_msrv(TokenStreamBuilder& out, const Version& version);
// The allowance followed by `stream`; `stream` itself where there is none.
TokenStream allow_incompatible_msrv(TokenStream stream, const Version& version = COMPILER_VERSION);

// The item with `args.then` applied when `args.condition` holds; otherwise the
// item unchanged.
Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version = COMPILER_VERSION);

}  // namespace gatewise::expand
