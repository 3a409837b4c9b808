// The bodies the compiler runs, one per macro use.
#pragma once

#include "base/base.h"
#include "lib/macros.h"
#include "model/model.h"
#include "msrv/msrv.h"
#include "version/version.h"

namespace gatewise::entry {

// Runs the body of `macro`; `item` is absent for `cfg` and `select`. Gives the
// output, or the first error as `compile_error!`: the one place where an error
// becomes tokens. `crate` is what the crate being built tells the macros.
TokenStream run(const MacroInfo& macro, TokenStream args, Option<TokenStream> item, const Version& version,
                const CrateInfo& crate = {});

}  // namespace gatewise::entry
