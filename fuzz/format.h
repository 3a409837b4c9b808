// The fuzz target's byte format, described at the top of fuzz_macros.cpp:
// decoding bytes into the two token streams, building those streams through
// the host's calls, and encoding lexed tokens back into bytes for the seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "test_host.h"

namespace gatewise::fuzz {

// One step of building a stream; every Open has its Close.
struct Event {
  enum class Kind : uint8_t { Open, Close, Ident, RawIdent, Punct, Literal, String };
  Kind kind = Kind::Close;
  uint32_t mode = 0;  // Open: the Delimiter; Punct: the Spacing
  char ch = 0;        // Punct
  // Ident, RawIdent: the name without `r#`; Literal: its source text; String: its value.
  std::string text;
};

struct Decoded {
  std::vector<Event> args;
  std::vector<Event> item;
};

// How much one input may make. Past `events` events (tokens, opens and
// closes) an operation that adds one does nothing, and so does an open inside
// `depth` open groups: so that every input stays cheap to run.
struct Limits {
  size_t events = 128;
  size_t depth = 16;
};
// For the few fixed inputs the target runs once: long lists, deep nesting.
constexpr Limits LARGE{4096, 4096};

// Never fails: every byte string is an input.
Decoded decode(std::span<const uint8_t> bytes, Limits limits = {});

// The stream the events describe, made with the host's calls. Every token gets
// a span of its own (a literal or raw identifier the span of its own text, any
// other token the span of `t<n>`, n counting from 0 in event order), so a
// token that comes back by handle is told from a copy. Aborts if a literal or
// raw identifier does not lex as one token, which is a fault of the decoder.
TokenStream build(testing::TestHost& host, const std::vector<Event>& events);

// The opcode of the identifier `name` from the keyword table, for seeds
// written as bytes; aborts when the table has no such keyword.
uint8_t keyword(std::string_view name);

// The bytes that decode to these two streams; nothing, with the reason in
// `why`, when a token has no encoding.
std::optional<std::vector<uint8_t>> encode(TokenStream args, TokenStream item, std::string& why);

}  // namespace gatewise::fuzz
