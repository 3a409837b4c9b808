#include "lib/entry.h"

#include "attr/attr.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "select/select.h"
#include "token/token.h"

namespace gatewise::entry {

TokenStream cfg(TokenStream input, const Version& version) {
  IterImpl iter(move(input));
  Expected<Expr> expr = expr::parse(iter);
  if (!expr) return move(expr).take_error().into_compile_error();
  if (Expected<void> end = token::parse_end(iter); !end) return move(end).take_error().into_compile_error();
  TokenStreamBuilder out;
  out.ident(expr->eval(version) ? "true" : "false");
  return move(out).build();
}

TokenStream attr(TokenStream args, TokenStream item, const Version& version) {
  Expected<Args> parsed = gatewise::attr::parse(move(args));
  if (!parsed) return move(parsed).take_error().into_compile_error();
  Expected<TokenStream> output = expand::try_attr(move(parsed).take(), move(item), version);
  if (!output) return move(output).take_error().into_compile_error();
  return move(output).take();
}

TokenStream run(const MacroInfo& macro, TokenStream args, Option<TokenStream> item, const Version& version) {
  if (macro.body == MacroBody::Cfg) return cfg(move(args), version);
  if (macro.body == MacroBody::Select) return select::expand(move(args), version);
  TokenStream annotated = item ? item.take() : TokenStream();
  if (macro.body == MacroBody::Attr) return attr(move(args), move(annotated), version);
  return expand::cfg(macro.name, move(args), move(annotated), version);
}

}  // namespace gatewise::entry

extern "C" uint32_t gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                                    StreamHandle item) {
  using namespace gatewise;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
  try {
#endif
    bridge::Scope scope(*host);
    TokenStream input = TokenStream::adopt(args);
    Option<TokenStream> annotated;
    if (item != 0) annotated = TokenStream::adopt(item);
    if (macro_index >= MACRO_COUNT) return 0;
    return entry::run(MACROS[macro_index], move(input), move(annotated)).release();
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
  } catch (...) {
    // Only allocation can throw; the host reports an internal error.
    return 0;
  }
#endif
}
