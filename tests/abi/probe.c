/* The host table as C declares it from the same lists: the reference for
   Rust's extern "C", which follows the target's C ABI. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define GATEWISE_HANDLE(Name) typedef uint32_t Name##Handle;
#define GATEWISE_ENUM(Name, ...) typedef uint32_t Name;
#define GATEWISE_MIRROR GATEWISE_ENUM
#define GATEWISE_STRUCT(Name) \
  typedef struct Name Name;   \
  struct Name {
#define GATEWISE_FIELD(Type, name) Type name;
#define GATEWISE_END() \
  }                    \
  ;
#include "bridge/types.def"

typedef struct GatewiseHost {
  void* ctx;
#define GATEWISE_HOST_CALL(name, result, ...) result (*name)(void* ctx __VA_OPT__(, ) __VA_ARGS__);
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
} GatewiseHost;

#define GATEWISE_HOST_CALL(name, result, ...) \
  result gatewise_probe_##name(void* ctx __VA_OPT__(, ) __VA_ARGS__);
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL

extern const GatewiseHost gatewise_probe_table;
const GatewiseHost gatewise_probe_table = {
    NULL,
#define GATEWISE_HOST_CALL(name, ...) &gatewise_probe_##name,
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
};

/* The core's entry point, as the Rust host declares it. */
StreamHandle gatewise_expand(const GatewiseHost* host, uint32_t macro_index, StreamHandle args,
                             StreamHandle item, CompilerInfo compiler, Lints lints, Utf8 rust_version);
StreamHandle (*const gatewise_probe_entry)(const GatewiseHost*, uint32_t, StreamHandle, StreamHandle,
                                           CompilerInfo, Lints, Utf8) = &gatewise_expand;
