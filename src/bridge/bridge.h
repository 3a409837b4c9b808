// The C ABI between the core and the token host.
//
// The host (Rust over proc_macro in production, an in-memory model in the unit
// tests) owns every token; the core holds only opaque handles. The host hands
// its table to gatewise_expand for one macro call; while that call runs, the
// table is the core's "current host" (bridge::Scope), much as the compiler's own
// proc_macro client keeps its bridge in a thread-local for the duration of a call.
#pragma once

#include "base/base.h"

// Borrowed UTF-8 text. Text the host returns stays valid until the call ends.
using gatewise::Str;

extern "C" {

using StreamHandle = uint32_t;
using TreeHandle = uint32_t;
using IterHandle = uint32_t;
using SpanHandle = uint32_t;

// A tree as iter_next hands it out, with what the core asks of every tree, so
// that reading a token costs one call. `tree` is 0 at the end of the stream.
struct TreeInfo {
  TreeHandle tree;
  uint32_t kind;     // bridge::Kind
  uint32_t value;    // a group's Delimiter, a punct's character; else 0
  uint32_t spacing;  // a punct's Spacing; else 0
};

// One entry of a stream the core describes and the host makes in one call
// (stream_build). A group's entry is followed by its `size` direct children,
// each with its own children, so a nested stream is a flat list.
struct TokenSpec {
  uint32_t kind = 0;     // bridge::SpecKind
  uint32_t value = 0;    // Group: its delimiter; Punct: its character; Stream, Tree: the owned handle
  uint32_t spacing = 0;  // Punct: its spacing
  uint32_t size = 0;     // Group: its direct children
  SpanHandle span = 0;   // 0 for the call site; a group's whole span
  Str text;              // Ident: its text; Literal: the value of the string literal
};

struct GatewiseHost {
  void* ctx;
#define GATEWISE_HOST_CALL(name, result, ...) result (*name)(void* ctx __VA_OPT__(, ) __VA_ARGS__);
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
};

// Runs macro number `macro_index` (its position in lib/macros.def) on the
// given input streams, which it consumes; `item` is 0 for a function-like macro.
// Returns the output stream, or 0 if the core failed internally (it never throws).
uint32_t gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                         StreamHandle item);
}

namespace gatewise::bridge {

// Token kinds as TreeInfo reports them.
enum class Kind : uint32_t { Group = 0, Ident = 1, Punct = 2, Literal = 3 };
// What a TokenSpec makes: a new group, identifier, punct or string literal,
// or the trees of a stream or a tree the core owns, spliced in as they are.
enum class SpecKind : uint32_t { Group = 0, Ident = 1, Punct = 2, Literal = 3, Stream = 4, Tree = 5 };

// Makes `host` the current host for the lifetime of the scope, which is one
// macro call: the call-site span is asked of the host once per scope.
class Scope {
 public:
  explicit Scope(const GatewiseHost& host) noexcept;
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  const GatewiseHost* previous_host_;
  SpanHandle previous_call_site_;
};

const GatewiseHost& current() noexcept;
// The call-site span of the current call.
SpanHandle call_site() noexcept;

// Calls one host function with the current host's context:
// bridge::call(&GatewiseHost::stream_new).
template <class R, class... P, class... A>
R call(R (*GatewiseHost::*fn)(void*, P...), A... args) noexcept {
  const GatewiseHost& host = current();
  return (host.*fn)(host.ctx, args...);
}

}  // namespace gatewise::bridge
