#include "lib/entry.h"

#include "attr/attr.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "select/select.h"

namespace gatewise::entry {

namespace {

// The selector attributes are named after the selector keywords, all of them,
// in the same order.
constexpr bool selector_attributes_are_the_keywords() {
  size_t next = 0;
  for (const MacroInfo& macro : MACROS) {
    if (macro.body != MacroBody::SelectorAttribute) continue;
    if (next == expr::KEYWORD_COUNT || !(macro.name == expr::KEYWORDS[next])) return false;
    ++next;
  }
  return next == expr::KEYWORD_COUNT;
}
static_assert(
    selector_attributes_are_the_keywords(),
    "the SelectorAttribute macros of lib/macros.def are the keywords of expr/keywords.def, in order");

// `cfg!(selector)`: the identifier `true` or `false`.
Expected<TokenStream> cfg_macro(TokenStream input, const Version& version) {
  Expected<Expr> selector = expr::parse_whole(move(input));
  if (!selector) return move(selector).take_error();
  TokenStreamBuilder out;
  out.ident(selector->eval(version) ? "true" : "false");
  return move(out).build();
}

// `#[attr(selector, attributes...)]` and `#[attr(selector, const)]`.
Expected<TokenStream> attr_macro(TokenStream args, TokenStream item, const Version& version,
                                 const CrateInfo& crate) {
  Expected<Args> parsed = attr::parse(move(args));
  if (!parsed) return move(parsed).take_error();
  return expand::try_attr(move(parsed).take(), move(item), version, crate);
}

// `cfg!` takes no notice of `crate`: its `true` or `false` stands where
// nothing else can, in a `const`'s type or a pattern, so it has no place for
// a warning.
Expected<TokenStream> run_body(const MacroInfo& macro, TokenStream args, Option<TokenStream> item,
                               const Version& version, const CrateInfo& crate) {
  if (macro.body == MacroBody::Cfg) return cfg_macro(move(args), version);
  if (macro.body == MacroBody::Select) return select::expand(move(args), version, crate);
  TokenStream annotated = item ? item.take() : TokenStream();
  if (macro.body == MacroBody::Attr) return attr_macro(move(args), move(annotated), version, crate);
  return expand::cfg(macro.name, move(args), move(annotated), version, crate);
}

}  // namespace

TokenStream run(const MacroInfo& macro, TokenStream args, Option<TokenStream> item, const Version& version,
                const CrateInfo& crate) {
  Expected<TokenStream> output = run_body(macro, move(args), move(item), version, crate);
  if (!output) return move(output).take_error().into_compile_error();
  return move(output).take();
}

}  // namespace gatewise::entry

// noexcept, with no try: nothing in the core throws (it allocates with malloc
// and aborts when memory runs out), and were something to, the program would
// stop here rather than unwind into the host.
extern "C" StreamHandle gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                                        StreamHandle item, CompilerInfo compiler, Lints lints,
                                        Utf8 rust_version) noexcept {
  using namespace gatewise;
  bridge::Scope scope(*host);
  TokenStream input = TokenStream::adopt(args);
  Option<TokenStream> annotated;
  if (item != StreamHandle{}) annotated = TokenStream::adopt(item);
  using bridge::CompilerChannel;
  // The host's channel is the core's by number.
  static_assert(
      static_cast<uint32_t>(CompilerChannel::Stable) == static_cast<uint32_t>(Channel::Kind::Stable) &&
      static_cast<uint32_t>(CompilerChannel::Beta) == static_cast<uint32_t>(Channel::Kind::Beta) &&
      static_cast<uint32_t>(CompilerChannel::Nightly) == static_cast<uint32_t>(Channel::Kind::Nightly) &&
      static_cast<uint32_t>(CompilerChannel::Dev) == static_cast<uint32_t>(Channel::Kind::Dev));
  if (macro_index >= MACRO_COUNT ||
      static_cast<uint32_t>(compiler.channel) > static_cast<uint32_t>(CompilerChannel::Dev))
    return {};
  // Only a nightly's date means anything. Built here rather than by a
  // function of its own: each function is more for every clean build to
  // compile.
  const bool nightly = compiler.channel == CompilerChannel::Nightly;
  const Version version{
      static_cast<uint16_t>(compiler.minor),
      static_cast<uint16_t>(compiler.patch),
      {static_cast<Channel::Kind>(compiler.channel),
       nightly ? Date{static_cast<uint16_t>(compiler.year), static_cast<uint8_t>(compiler.month),
                      static_cast<uint8_t>(compiler.day)}
               : Date{}}};
  CrateInfo crate;
  if constexpr (msrv::COMPILED) {
    crate.msrv = lints == Lints::Msrv;
    if (crate.msrv) crate.rust_version = msrv::parse_rust_version(Str(rust_version.ptr, rust_version.len));
  }
  return entry::run(MACROS[macro_index], move(input), move(annotated), version, crate).release();
}
