// The registration table of the macros, made from lib/macros.def.
#pragma once

#include "base/base.h"

namespace gatewise {

enum class MacroKind { Attribute, Function };
// Which body a macro runs: the shared body of the attributes named after the
// selector keywords, `attr`, `cfg` or `select`.
enum class MacroBody { SelectorAttribute, Attr, Cfg, Select };

struct MacroInfo {
  Str name;
  MacroKind kind = MacroKind::Attribute;
  MacroBody body = MacroBody::SelectorAttribute;
};

inline constexpr MacroInfo MACROS[] = {
#define GATEWISE_MACRO(name, kind, body) {name, MacroKind::kind, MacroBody::body},
#include "lib/macros.def"
#undef GATEWISE_MACRO
};

inline constexpr size_t MACRO_COUNT = sizeof(MACROS) / sizeof(MACROS[0]);

}  // namespace gatewise
