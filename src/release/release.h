// The reader for release numbers such as `1.34` and `1.34.0`.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "token/token.h"
#include "version/version.h"

namespace gatewise::release {

Expected<Release> parse(token::Arguments& args);

}  // namespace gatewise::release
