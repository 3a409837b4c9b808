/*
 * Turns an error into tokens: `begin_` marks the name and `!`, `end_` the braces and message.
 */
#include "error/error.h"

namespace gatewise {

Error::Error(const Error& other) noexcept = default;

TokenStream Error::into_compile_error() && {
  TokenStreamBuilder out;
  out.ident("compile_error", begin_).punct('!', Spacing::Alone, begin_);
  out.open(Delimiter::Brace, end_).literal_string(message_.view(), end_).close();
  return move(out).build();
}

}  // namespace gatewise
