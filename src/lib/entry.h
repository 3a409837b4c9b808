// The bodies the compiler runs, one per macro use.
#pragma once

#include "base/base.h"
#include "lib/macros.h"
#include "tokens/tokens.h"
#include "version/version.h"

namespace gatewise::entry {

// `cfg!(selector)`: the identifier `true` or `false`.
TokenStream cfg(TokenStream input, const Version& version = COMPILER_VERSION);
// `#[attr(selector, attributes...)]` and `#[attr(selector, const)]`.
TokenStream attr(TokenStream args, TokenStream item, const Version& version = COMPILER_VERSION);
// Dispatches to the body `macro` runs; `item` is absent for `cfg` and `select`.
TokenStream run(const MacroInfo& macro, TokenStream args, Option<TokenStream> item,
                const Version& version = COMPILER_VERSION);

}  // namespace gatewise::entry
