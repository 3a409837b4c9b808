#include "release/release.h"

#include "token/token.h"

namespace gatewise::release {

std::optional<uint64_t> read_number(std::string_view text, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {
std::optional<Release> read_release(IterImpl& iter) {
  Expected<Literal> literal = token::parse_literal(iter);
  if (!literal) return std::nullopt;
  std::string_view text = literal->text();
  if (!text.starts_with("1.")) return std::nullopt;
  std::optional<uint64_t> minor = read_number(text.substr(2), UINT16_MAX);
  if (!minor) return std::nullopt;
  Release release{static_cast<uint16_t>(*minor), std::nullopt};
  if (token::parse_optional_punct(iter, '.')) {
    Expected<Literal> patch_literal = token::parse_literal(iter);
    if (!patch_literal) return std::nullopt;
    std::optional<uint64_t> patch = read_number(patch_literal->text(), UINT16_MAX);
    if (!patch) return std::nullopt;
    release.patch = static_cast<uint16_t>(*patch);
  }
  return release;
}
}  // namespace

Expected<Release> parse(Group paren, IterImpl& iter) {
  if (std::optional<Release> release = read_release(iter)) return *release;
  return Error::group(std::move(paren), "expected rustc release number, like 1.31");
}

}  // namespace gatewise::release
