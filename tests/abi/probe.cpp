// The host table as the core sees it: one C-linkage function per host call,
// of exactly the type of its field in GatewiseHost (the table below would not
// compile otherwise), so that the compiler lowers each as it lowers the call;
// and the core's entry point as bridge.h declares it.
#include "bridge/bridge.h"

namespace {
template <class T>
struct Pointee;
template <class T>
struct Pointee<T*> {
  using Type = T;
};
}  // namespace

extern "C" {
#define GATEWISE_HOST_CALL(name, ...) Pointee<decltype(GatewiseHost::name)>::Type gatewise_probe_##name;
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
}

extern const GatewiseHost gatewise_probe_table;
const GatewiseHost gatewise_probe_table = {
    nullptr,
#define GATEWISE_HOST_CALL(name, ...) &gatewise_probe_##name,
#include "bridge/bridge.def"
#undef GATEWISE_HOST_CALL
};

extern decltype(&gatewise_expand) const gatewise_probe_entry;
decltype(&gatewise_expand) const gatewise_probe_entry = &gatewise_expand;
