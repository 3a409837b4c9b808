// The C ABI between the core and the token host.
//
// The host (Rust over proc_macro in production, an in-memory model in the unit
// tests) owns every token; the core holds only opaque handles. The host hands
// its table to gatewise_expand for one macro call; while that call runs, the
// table is the core's "current host" (bridge::Scope), much as the compiler's own
// proc_macro client keeps its bridge in a thread-local for the duration of a call.
#pragma once

#include "base/base.h"

namespace gatewise::bridge {
// The types of types.def: a handle kind is an enum of its own, so that a
// stream passed where a tree belongs does not compile; 0 is none. The structs
// are plain C structs: a constructor or a member initialiser would make MSVC
// return them through a hidden pointer where C (and Rust) use registers.
#define GATEWISE_HANDLE(Name) enum class Name##Handle : uint32_t{};
#define GATEWISE_ENUM(Name, ...) enum class Name : uint32_t { __VA_ARGS__ };
#define GATEWISE_MIRROR GATEWISE_ENUM
#define GATEWISE_STRUCT(Name) struct Name {
#define GATEWISE_FIELD(Type, name) Type name;
#define GATEWISE_END() \
  }                    \
  ;
#include "bridge/types.def"
#undef GATEWISE_HANDLE
#undef GATEWISE_ENUM
#undef GATEWISE_MIRROR
#undef GATEWISE_STRUCT
#undef GATEWISE_FIELD
#undef GATEWISE_END

// Each struct of the list is one C would declare: trivial and standard-layout.
// The builtins cost nothing to include, unlike <type_traits>.
#define GATEWISE_HANDLE(Name)
#define GATEWISE_ENUM(...)
#define GATEWISE_MIRROR(...)
#define GATEWISE_STRUCT(Name)                                     \
  static_assert(__is_trivial(Name) && __is_standard_layout(Name), \
                #Name " crosses the C ABI by value: it must stay a plain C struct");
#define GATEWISE_FIELD(...)
#define GATEWISE_END()
#include "bridge/types.def"
#undef GATEWISE_HANDLE
#undef GATEWISE_ENUM
#undef GATEWISE_MIRROR
#undef GATEWISE_STRUCT
#undef GATEWISE_FIELD
#undef GATEWISE_END

// The layout bridge_generated.rs asserts too, from the same computation.
#include "bridge/layout_generated.h"

// The host's table of calls, one function pointer per line of bridge.def.
struct GatewiseHost {
  void* ctx;
#define GATEWISE_HOST_CALL(name, result, ...) result (*name)(void* ctx __VA_OPT__(, ) __VA_ARGS__);
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
};
}  // namespace gatewise::bridge

// The handles and structs by the names the core and the hosts use.
#define GATEWISE_HANDLE(Name) using gatewise::bridge::Name##Handle;
#define GATEWISE_ENUM(...)
#define GATEWISE_MIRROR(...)
#define GATEWISE_STRUCT(Name) using gatewise::bridge::Name;
#define GATEWISE_FIELD(...)
#define GATEWISE_END()
#include "bridge/types.def"
#undef GATEWISE_HANDLE
#undef GATEWISE_ENUM
#undef GATEWISE_MIRROR
#undef GATEWISE_STRUCT
#undef GATEWISE_FIELD
#undef GATEWISE_END
using gatewise::bridge::GatewiseHost;
using gatewise::bridge::Lints;

extern "C" {

// Runs macro number `macro_index` (its position in lib/macros.def) on the
// given input streams, which it consumes; `item` is 0 for a function-like macro.
// `compiler` is the compiler that runs the macros. `lints` says what kept
// code carries; with Msrv, `rust_version` is the crate's `rust-version`
// (CARGO_PKG_RUST_VERSION), empty when it has none, borrowed for the call.
// Returns the output stream, or 0 when it has none: for a macro index or a
// channel it does not know, or after a host call that failed.
StreamHandle gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                             StreamHandle item, CompilerInfo compiler, Lints lints,
                             Utf8 rust_version) noexcept;
}

namespace gatewise::bridge {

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
