// What the attribute macros emit once their selector is known.
#pragma once

#include "attr/attr.h"
#include "base/base.h"
#include "error/error.h"
#include "msrv/msrv.h"
#include "tokens/tokens.h"
#include "version/version.h"

namespace gatewise::expand {

// The body of the eight attributes named after the selector keywords:
// `name(args)` decides whether the item stays. Gives the item behind the lint
// allowance, or nothing; with the feature `msrv`, behind what
// msrv::marking gives, and with a warning where the crate's rust-version
// decides the selector.
Expected<TokenStream> cfg(Str name, TokenStream args, TokenStream item, const Version& version,
                          const CrateInfo& crate = {});

// `#[allow(clippy::incompatible_msrv)]` added to `out`: code kept for a newer
// compiler may use what the crate's minimum version lacks. A clippy older than
// the lint does not warn of it as unknown: lints at a procedural macro's
// output count as another crate's.
TokenStreamBuilder& allow_incompatible_msrv(TokenStreamBuilder& out);
// The allowance followed by `stream`.
TokenStream allow_incompatible_msrv(TokenStream stream);
// The allowance, `#[clippy::msrv = "..."]` or nothing, as `marking` says;
// `marking` must live until `out` is built.
TokenStreamBuilder& mark(TokenStreamBuilder& out, const Marking& marking);

// What `attr` gives: the item with `args.then` applied when `args.condition`
// holds; otherwise the item unchanged. With the feature `msrv`, the item,
// compiled on every compiler, carries nothing but what `then` adds, and a
// `const` what msrv::marking gives, since clippy checks a `const fn`'s body
// for what is `const` by the release the selector guarantees; and the
// warning, as `cfg`.
Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version,
                               const CrateInfo& crate = {});

}  // namespace gatewise::expand
