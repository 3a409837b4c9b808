/*
 * Reads a release number from macro arguments: `read_release` gives nothing on any mismatch, and
 * `parse` turns that into one error message.
 */
#include "release/release.h"

#include "number/number.h"
#include "token/token.h"

namespace gatewise::release {

namespace {
Option<Release> read_release(token::Arguments& args) {
  const Token* literal = args.next_literal();
  if (literal == nullptr) return {};
  Str text = literal->text();
  if (!text.starts_with("1.")) return {};
  Option<uint64_t> minor = number::read(text.from(2), UINT16_MAX);
  if (!minor) return {};
  Release release{static_cast<uint16_t>(*minor), {}};
  // Rust lexes `1.34.0` as the float `1.34`, a `.` and the integer `0`, so the patch is a literal
  // of its own; once the dot is read, it must follow.
  if (args.optional_punct('.')) {
    const Token* patch_literal = args.next_literal();
    if (patch_literal == nullptr) return {};
    Option<uint64_t> patch = number::read(patch_literal->text(), UINT16_MAX);
    if (!patch) return {};
    release.patch = static_cast<uint16_t>(*patch);
  }
  return release;
}
}  // namespace

Expected<Release> parse(token::Arguments& args) {
  if (Option<Release> release = read_release(args)) return *release;
  return args.error(Text("expected rustc release number, like 1.31"));
}

}  // namespace gatewise::release
