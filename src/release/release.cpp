#include "release/release.h"

#include "token/token.h"

namespace gatewise::release {

Option<uint64_t> read_number(Str text, uint64_t max) {
  if (!text.empty() && text[0] == '+') text = text.from(1);
  if (text.empty()) return {};
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return value;
}

namespace {
Option<Release> read_release(IterImpl& iter) {
  Expected<Literal> literal = token::parse_literal(iter);
  if (!literal) return {};
  Str text = literal->text();
  if (!text.starts_with("1.")) return {};
  Option<uint64_t> minor = read_number(text.from(2), UINT16_MAX);
  if (!minor) return {};
  Release release{static_cast<uint16_t>(*minor), {}};
  if (token::parse_optional_punct(iter, '.')) {
    Expected<Literal> patch_literal = token::parse_literal(iter);
    if (!patch_literal) return {};
    Option<uint64_t> patch = read_number(patch_literal->text(), UINT16_MAX);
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
