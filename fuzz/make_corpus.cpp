// Writes the fuzz target's seed corpus: the shapes of the tests' fixtures,
// written as source text, lexed by the test host and encoded in the fuzz
// target's byte format. Each seed is checked to decode back to its tokens.
//
//   cmake --build build-fuzz --target make_corpus && build-fuzz/fuzz/make_corpus fuzz/corpus
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format.h"
#include "test_host.h"

namespace {

using gatewise::testing::TestHost;

struct Seed {
  const char* name;
  const char* args;  // the attribute's arguments; also the input of cfg!
  const char* item;
};

const Seed SEEDS[] = {
    {"no-arguments", "", "fn f() {}"},
    {"release", "1.34", "fn f() {}"},
    {"release-patch", "1.34.2", "pub struct S;"},
    {"date", "2025-01-01", "fn f() -> u8 { 1 }"},
    {"bad-date", "2025-13-01", "fn f() {}"},
    {"misspelled", "stabel", "fn f() {}"},
    {"any", "any(stable, beta)", "impl T { fn f(&self) {} }"},
    {"all-range", "all(since(1.31), before(1.34))", "const X: u8 = 1;"},
    {"not-any", "not(any(stable, beta))", "fn f<'a>(x: &'a str) -> &'a str { x }"},
    {"nightly-dated", "nightly(2025-01-01), not(since(2000-01-01))", "/// doc\nfn f() {}"},
    {"stable-exact", "stable(1.63.0)", "#[inline] fn f() {}"},
    {"attr-const", "since(1.61), const", "pub async unsafe extern \"C\" fn f() {}"},
    {"attr-repr", "since(1.0), repr(packed(2))", "struct Six(i16, i32);"},
    {"attr-derive", "since(1.0), derive(Debug, Clone)", "struct S { a: u8 }"},
    {"invisible", "any(\u00abstable, beta\u00bb)", "\u00abpub\u00bb fn f() {}"},
    {"raw-keyword", "r#since(1.34)", "fn r#fn() {}"},
    {"literals", R"(since(1.34f32, 65536, 1.65536, 2.0, 1., "1.34", 'c', b"bytes"))",
     R"(static S: &str = r"raw";)"},
    {"nested", "not(not(not(not(not(not(not(not(any(all(nightly))))))))))", "mod m {}"},
    // The input of select!, which the other macros take as their arguments.
    {"select-braced", "since(1.65) => { let Some(x) = o else { return }; } _ => { fn f() {} }", ""},
    {"select-expression", "since(1.73) => len.div_ceil(2), nightly => x.f::<T>(a, b), _ => (len + 1) / 2,",
     ""},
    {"select-shapes", "before(1.34) => 0..v.len(), «stable» => «a, b», beta => s.0, _ => u32", "fn f() {}"},
    {"select-errors", "since(1.0) => a _ => b, _ => { c }, stable =>", ""},
    // Arms that run to the last comma before the next arrow, and the tail
    // at the end that reads as a selector.
    {"select-commas", "since(1.70) => HashMap::<u8, u8>::new(), beta => |a, b| a < b, _ => Map<u8, u8>", ""},
    {"select-shapes-calls",
     "stable => Some(n.div_ceil(2)), beta => |w| w.len(), nightly => &s.trim(), _ => if c { &a.f() } else { "
     "0 }",
     ""},
    {"select-tail", "stable => a, b; _ => c, since(1.2) => d,, e, since(1.70)", ""},
};

// Depth and length, which the encoder never writes: bytes as they are, as
// long and deep as a fuzzed input may be. Longer and deeper ones are the fuzz
// target's own large inputs.
struct RawSeed {
  const char* name;
  std::vector<uint8_t> bytes;
};

using gatewise::fuzz::keyword;

// clang-format off
const RawSeed RAW_SEEDS[] = {
    // `not (` 15 times, then `nightly`; the item `fn f() {}`.
    {"deep-not", {keyword("not"), 0x00, 0xE1, 0x0D, keyword("nightly"),
                  0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
    // `stable` inside 15 invisible groups.
    {"deep-invisible", {0x03, 0xE0, 0x0D, keyword("stable"),
                        0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
    // `stable ,` 50 times, then `nightly`.
    {"long-list", {keyword("stable"), 0x60, 0xE1, 0x30, keyword("nightly"),
                   0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
    // `since(1.0), const` on `pub` inside 15 invisible groups, then `fn f() {}`.
    {"deep-item", {keyword("since"), 0x00, 0xB7, 0x10, 0x60, keyword("const"),
                   0xF0, 0x03, 0xE0, 0x0D, keyword("pub"), 0x10, 0xE0, 0x0D,
                   keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
};
// clang-format on

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The seed's bytes, or nothing after saying why on stderr.
std::optional<std::vector<uint8_t>> encode(const Seed& seed) {
  TestHost host;
  host.abort_on_problems();
  gatewise::testing::Lexed args = host.try_lex(seed.args);
  gatewise::testing::Lexed item = host.try_lex(seed.item);
  if (!args.stream || !item.stream) {
    std::fprintf(stderr, "make_corpus: seed %s does not lex\n", seed.name);
    return std::nullopt;
  }
  std::string why;
  std::optional<std::vector<uint8_t>> bytes =
      gatewise::fuzz::encode(std::move(*args.stream), std::move(*item.stream), why);
  if (!bytes) {
    std::fprintf(stderr, "make_corpus: seed %s: %s\n", seed.name, why.c_str());
    return std::nullopt;
  }
  gatewise::fuzz::Decoded decoded = gatewise::fuzz::decode(*bytes);
  std::string built_args = host.describe(gatewise::fuzz::build(host, decoded.args));
  std::string built_item = host.describe(gatewise::fuzz::build(host, decoded.item));
  if (built_args != host.describe(*host.try_lex(seed.args).stream) ||
      built_item != host.describe(*host.try_lex(seed.item).stream)) {
    std::fprintf(stderr, "make_corpus: seed %s decodes to other tokens:\n  %s\n  %s\n", seed.name,
                 built_args.c_str(), built_item.c_str());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIRECTORY\n");
    return 2;
  }
  for (const Seed& seed : SEEDS) {
    std::optional<std::vector<uint8_t>> bytes = encode(seed);
    if (!bytes) return 1;
    std::string path = std::string(argv[1]) + "/" + seed.name;
    if (!write(path, *bytes)) {
      std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  for (const RawSeed& seed : RAW_SEEDS) {
    // The limits of a fuzzed input cut nothing, or the seed is not what it says.
    gatewise::fuzz::Decoded fuzzed = gatewise::fuzz::decode(seed.bytes);
    gatewise::fuzz::Decoded whole = gatewise::fuzz::decode(seed.bytes, gatewise::fuzz::LARGE);
    if (fuzzed.args.size() != whole.args.size() || fuzzed.item.size() != whole.item.size()) {
      std::fprintf(stderr, "make_corpus: seed %s is past a fuzzed input's limits\n", seed.name);
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + seed.name;
    if (!write(path, seed.bytes)) {
      std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
