#include "lib/entry.h"

#include "attr/attr.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::entry {

TokenStream cfg(TokenStream input, const Version& version) {
  IterImpl iter(std::move(input));
  Expected<Expr> expr = expr::parse(iter);
  if (!expr) return std::move(expr).take_error().into_compile_error();
  if (Expected<void> end = token::parse_end(iter); !end)
    return std::move(end).take_error().into_compile_error();
  return TokenStream(Ident::new_(expr->eval(version) ? "true" : "false", Span::call_site()));
}

TokenStream attr(TokenStream args, TokenStream item, const Version& version) {
  Expected<Args> parsed = gatewise::attr::parse(std::move(args));
  if (!parsed) return std::move(parsed).take_error().into_compile_error();
  Expected<TokenStream> output = expand::try_attr(std::move(parsed).take(), std::move(item), version);
  if (!output) return std::move(output).take_error().into_compile_error();
  return std::move(output).take();
}

TokenStream run(const MacroInfo& macro, TokenStream args, std::optional<TokenStream> item,
                const Version& version) {
  if (macro.body == MacroBody::Cfg) return cfg(std::move(args), version);
  TokenStream annotated = item ? std::move(*item) : TokenStream();
  if (macro.body == MacroBody::Attr) return attr(std::move(args), std::move(annotated), version);
  return expand::cfg(macro.name, std::move(args), std::move(annotated), version);
}

}  // namespace gatewise::entry

extern "C" uint32_t gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                                    StreamHandle item) {
  using namespace gatewise;
  try {
    bridge::Scope scope(*host);
    TokenStream input = TokenStream::adopt(args);
    std::optional<TokenStream> annotated;
    if (item != 0) annotated = TokenStream::adopt(item);
    if (macro_index >= MACRO_COUNT) return 0;
    return entry::run(MACROS[macro_index], std::move(input), std::move(annotated)).release();
  } catch (...) {
    // Only allocation can throw; the host reports an internal error.
    return 0;
  }
}
