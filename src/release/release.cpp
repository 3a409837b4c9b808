#include "release/release.h"

#include "number/number.h"
#include "token/token.h"

namespace gatewise::release {

namespace {
Option<Release> read_release(IterImpl& iter) {
  Expected<Literal> literal = token::parse_literal(iter);
  if (!literal) return {};
  Str text = literal->text();
  if (!text.starts_with("1.")) return {};
  Option<uint64_t> minor = number::read(text.from(2), UINT16_MAX);
  if (!minor) return {};
  Release release{static_cast<uint16_t>(*minor), {}};
  if (token::parse_optional_punct(iter, '.')) {
    Expected<Literal> patch_literal = token::parse_literal(iter);
    if (!patch_literal) return {};
    Option<uint64_t> patch = number::read(patch_literal->text(), UINT16_MAX);
    if (!patch) return {};
    release.patch = static_cast<uint16_t>(*patch);
  }
  return release;
}
}  // namespace

Expected<Release> parse(const Group& paren, IterImpl& iter) {
  if (Option<Release> release = read_release(iter)) return *release;
  return Error::group(paren, Text("expected rustc release number, like 1.31"));
}

}  // namespace gatewise::release
