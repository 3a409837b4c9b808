// The Rust side of the lists the C++ core is built from: the types, host table
// and shims (src/bridge/bridge_generated.rs, from src/bridge/types.def and
// src/bridge/bridge.def) and the macro declarations (src/lib/macros_generated.rs,
// from src/lib/macros.def); and the C++ asserts of the types' layout
// (src/bridge/layout_generated.h), from the computation the Rust ones use.
//
// Pure apart from reading the lists: `generate` returns the files' text, and
// the caller writes them (tools/generate) or compares them with what is
// committed (tests/gatewise-tests/tests/generated.rs, which includes this file).

// How a list is hashed, and the check of the recorded hashes that the tests
// run.
#[allow(dead_code)]
#[path = "lists.rs"]
pub mod lists;

use std::fs;
use std::path::Path;

/// How a C type of the bridge's lists is spelt in Rust, with its size and
/// alignment in bytes (0 for a pointer's). Pointers to any of these or of
/// types.def (`const T*`, `T*`) become `*const T`, `*mut T`.
const TYPES: &[(&str, &str, usize)] = &[
    ("uint32_t", "u32", 4),
    ("size_t", "usize", 0),
    ("bool", "bool", 1),
    ("char", "u8", 1),
    ("void", "()", 1),
];

/// The command that rewrites the files, as their first line tells.
pub const COMMAND: &str = "cargo run -p gatewise-generate";

/// A generated file: its path from the repository root and its text.
pub struct Output {
    pub path: &'static str,
    pub text: String,
}

/// Every generated file, made from the lists under `root` (the repository).
pub fn generate(root: &Path) -> Result<Vec<Output>, String> {
    let read = |name: &str| {
        let path = root.join(name);
        fs::read_to_string(&path).map_err(|e| format!("cannot read {}: {}", path.display(), e))
    };
    let types_def = read("src/bridge/types.def")?;
    let bridge = read("src/bridge/bridge.def")?;
    let macros = read("src/lib/macros.def")?;
    let types = parse_types("src/bridge/types.def", &types_def)?;
    let calls = parse_calls("src/bridge/bridge.def", &bridge, &types)?;
    let declared = parse_macros("src/lib/macros.def", &macros)?;
    Ok(vec![
        Output {
            path: "src/bridge/bridge_generated.rs",
            text: bridge_rs(&types, &calls)
                + &macro_names_rs(&declared)
                + &hash_lines(&[
                    ("src/bridge/types.def", &types_def),
                    ("src/bridge/bridge.def", &bridge),
                ]),
        },
        Output {
            path: "src/bridge/layout_generated.h",
            text: layout_h(&types) + &hash_lines(&[("src/bridge/types.def", &types_def)]),
        },
        Output {
            path: "src/lib/macros_generated.rs",
            text: macros_rs(&declared) + &hash_lines(&[("src/lib/macros.def", &macros)]),
        },
    ])
}

/// The line a generated file records `list` (a path from the root) with.
pub fn hash_line(list: &str, text: &[u8]) -> String {
    format!("{}{}: {:#018x}", lists::HASH_LINE, list, lists::hash(text))
}

// The end of a generated file: the hash of each list it was made from, which
// the tests check (lists.rs).
fn hash_lines(lists: &[(&str, &str)]) -> String {
    let mut out = String::from("\n");
    for (path, text) in lists {
        out += &hash_line(path, text.as_bytes());
        out += "\n";
    }
    out
}

/// The types of types.def.
#[derive(Default)]
pub struct Types {
    /// Handle kinds, as `Stream` for `StreamHandle`.
    pub handles: Vec<String>,
    pub enums: Vec<Enum>,
    pub structs: Vec<Struct>,
}

pub struct Enum {
    pub name: String,
    /// Its values, numbered from 0.
    pub values: Vec<String>,
    /// proc_macro has an enum of this name with these values.
    pub mirror: bool,
}

pub struct Struct {
    pub name: String,
    /// Name and Rust type of each field, in order.
    pub fields: Vec<(String, String)>,
}

pub struct Call {
    pub name: String,
    /// The Rust result type; `()` for none.
    pub result: String,
    /// Name and Rust type of each parameter.
    pub params: Vec<(String, String)>,
}

pub struct Macro {
    pub name: String,
    pub function: bool,
}

/// The types of types.def; `file` names the list in messages.
pub fn parse_types(file: &str, text: &str) -> Result<Types, String> {
    const KINDS: &[&str] = &[
        "GATEWISE_HANDLE",
        "GATEWISE_ENUM",
        "GATEWISE_MIRROR",
        "GATEWISE_STRUCT",
        "GATEWISE_FIELD",
        "GATEWISE_END",
    ];
    let mut types = Types::default();
    // The struct whose fields come.
    let mut open: Option<Struct> = None;
    for (kind, Entry { number, line, args }) in tagged_entries(file, text, KINDS)? {
        let bad = |why: &str| format!("{}:{}: {}: `{}`", file, number, why, line);
        let in_struct = open.is_some();
        if in_struct != (kind == "GATEWISE_FIELD" || kind == "GATEWISE_END") {
            return Err(bad(if in_struct {
                "expected GATEWISE_FIELD or GATEWISE_END in a struct"
            } else {
                "expected GATEWISE_STRUCT before its fields"
            }));
        }
        let names = |count: usize| args.len() >= count && args.iter().all(|a| is_name(a));
        match kind {
            "GATEWISE_HANDLE" if args.len() == 1 && names(1) => types.handles.push(args[0].clone()),
            "GATEWISE_ENUM" | "GATEWISE_MIRROR" if names(2) => types.enums.push(Enum {
                name: args[0].clone(),
                values: args[1..].to_vec(),
                mirror: kind == "GATEWISE_MIRROR",
            }),
            "GATEWISE_STRUCT" if args.len() == 1 && names(1) => {
                open = Some(Struct {
                    name: args[0].clone(),
                    fields: Vec::new(),
                })
            }
            "GATEWISE_FIELD" if args.len() == 2 && is_name(&args[1]) => {
                let ty = rust_type(&args[0], &types).map_err(|why| bad(&why))?;
                if ty == "()" {
                    return Err(bad("a field of type void holds no value"));
                }
                if let Some(open) = open.as_mut() {
                    open.fields.push((args[1].clone(), ty));
                }
            }
            "GATEWISE_END" if args.len() == 1 && args[0].is_empty() => {
                if let Some(done) = open.take() {
                    types.structs.push(done);
                }
            }
            _ => return Err(bad(&format!("expected {}(names...)", kind))),
        }
    }
    if let Some(open) = open {
        return Err(format!(
            "{}: struct {} has no GATEWISE_END()",
            file, open.name
        ));
    }
    Ok(types)
}

/// The calls of bridge.def; `file` names the list in messages, `types` are
/// those of types.def.
pub fn parse_calls(file: &str, text: &str, types: &Types) -> Result<Vec<Call>, String> {
    let mut calls = Vec::new();
    for Entry { number, line, args } in entries(file, text, "GATEWISE_HOST_CALL")? {
        let bad = |why: &str| format!("{}:{}: {}: `{}`", file, number, why, line);
        if args.len() < 2 || !is_name(&args[0]) {
            return Err(bad("expected GATEWISE_HOST_CALL(name, result, params...)"));
        }
        let result = rust_type(&args[1], types).map_err(|why| bad(&why))?;
        let mut params = Vec::new();
        for param in &args[2..] {
            // `const T* name` or `const T *name`: the stars belong to the type.
            let split = param.rsplit_once([' ', '*']);
            let (ty, name) = match split {
                Some((ty, name)) if is_name(name) => (&param[..ty.len() + 1], name),
                _ => return Err(bad(&format!("expected `Type name`, not `{}`", param))),
            };
            let ty = rust_type(ty, types).map_err(|why| bad(&why))?;
            if ty == "()" {
                return Err(bad(&format!("`{}` holds no value", param)));
            }
            params.push((name.to_string(), ty));
        }
        calls.push(Call {
            name: args[0].clone(),
            result,
            params,
        });
    }
    Ok(calls)
}

/// The macros of macros.def, in registration order.
pub fn parse_macros(file: &str, text: &str) -> Result<Vec<Macro>, String> {
    let mut macros = Vec::new();
    for Entry { number, line, args } in entries(file, text, "GATEWISE_MACRO")? {
        let bad = || {
            format!(
                "{}:{}: expected GATEWISE_MACRO(\"name\", Attribute|Function, SelectorAttribute|Attr|Cfg|Select): `{}`",
                file, number, line
            )
        };
        if args.len() != 3
            || !["SelectorAttribute", "Attr", "Cfg", "Select"].contains(&args[2].as_str())
        {
            return Err(bad());
        }
        let name = args[0]
            .strip_prefix('"')
            .and_then(|n| n.strip_suffix('"'))
            .filter(|n| is_name(n))
            .ok_or_else(bad)?;
        let function = match args[1].as_str() {
            "Attribute" => false,
            "Function" => true,
            _ => return Err(bad()),
        };
        macros.push(Macro {
            name: name.to_string(),
            function,
        });
    }
    Ok(macros)
}

/// The Rust side of types.def and bridge.def: the types, the host's table and
/// one shim a call, then the layout checks.
pub fn bridge_rs(types: &Types, calls: &[Call]) -> String {
    let mut out = format!(
        "// Generated by `{}` from src/bridge/types.def and src/bridge/bridge.def: do not edit.\n\
         // The including module (src/bridge/host/mod.rs) provides Store, catch_unwind\n\
         // and AssertUnwindSafe.\n",
        COMMAND
    );
    // No derived traits: each std trait a crate implements costs its every
    // build a check of that trait's impls across std, some milliseconds for
    // Clone and Copy alone. So enumerators are numbers, matched as such, and
    // values are moved or read out of a pointer, never copied.
    let value_type = "#[repr(transparent)]\n";
    for handle in &types.handles {
        out += &format!(
            "\n/// `{0}Handle` of bridge.h, a type of its own; 0 is none.\n{1}pub struct {0}Handle(u32);\n",
            handle, value_type
        );
    }
    for e in &types.enums {
        out += &format!(
            "\n/// `enum class {0}` of bridge.h: a newtype of its number rather than an\n\
             /// enum, as the core may hand over a value that no enumerator names.\n\
             {1}pub struct {0}(u32);\n\n\
             /// The numbers of `{0}`'s enumerators.\n\
             impl {0} {{\n",
            e.name, value_type
        );
        for (number, value) in e.values.iter().enumerate() {
            out += &format!("    const {}: u32 = {};\n", upper_snake(value), number);
        }
        if e.mirror {
            out += &format!(
                "\n    /// proc_macro's own; None for a value that names none.\n\
                 \x20   fn to_proc_macro(&self) -> Option<proc_macro::{0}> {{\n        match self.0 {{\n",
                e.name
            );
            for value in &e.values {
                out += &format!(
                    "            {0}::{1} => Some(proc_macro::{0}::{2}),\n",
                    e.name,
                    upper_snake(value),
                    value
                );
            }
            out += &format!(
                "            _ => None,\n        }}\n    }}\n\n\
                 \x20   fn from_proc_macro(value: proc_macro::{0}) -> Self {{\n        {0}(match value {{\n",
                e.name
            );
            for value in &e.values {
                out += &format!(
                    "            proc_macro::{0}::{2} => {0}::{1},\n",
                    e.name,
                    upper_snake(value),
                    value
                );
            }
            out += "        })\n    }\n";
        }
        out += "}\n";
    }
    for st in &types.structs {
        out += &format!(
            "\n/// `struct {0}` of bridge.h.\n#[repr(C)]\npub struct {0} {{\n",
            st.name
        );
        for (name, ty) in &st.fields {
            out += &format!("    {}: {},\n", name, ty);
        }
        out += "}\n";
    }
    out.push_str(
        "\n/// The host's table of calls, laid out as `struct GatewiseHost` in bridge.h.\n\
         #[repr(C)]\n\
         pub struct GatewiseHost {\n    pub ctx: *mut ::std::ffi::c_void,\n",
    );
    for call in calls {
        let params: String = call
            .params
            .iter()
            .map(|(_, ty)| format!(", {}", ty))
            .collect();
        out += &format!(
            "    pub {}: unsafe extern \"C\" fn(*mut ::std::ffi::c_void{}){},\n",
            call.name,
            params,
            ret(call)
        );
    }
    out.push_str(
        "}\n\n\
         impl GatewiseHost {\n\
         \x20   /// A table whose calls act on `store`, which must outlive every use of it.\n\
         \x20   pub fn new(store: &mut Store) -> Self {\n\
         \x20       GatewiseHost {\n\
         \x20           ctx: store as *mut Store as *mut ::std::ffi::c_void,\n",
    );
    for call in calls {
        out += &format!("            {0}: shims::{0},\n", call.name);
    }
    out.push_str(
        "        }\n    }\n}\n\n\
         // Each shim names its call and hands it to `guarded`, which turns ctx\n\
         // back into the store, telling it the call's name for the internal\n\
         // error, runs the call and keeps its panics out of C++: one closure\n\
         // under catch_unwind for every call, not one a call. A call given a\n\
         // pointer, itself or in a struct, is an unsafe fn of the store: its\n\
         // shim asks what that fn asks.\n\
         mod shims {\n    use super::*;\n\n\
         \x20   /// A host call and its parameters.\n\
         \x20   enum Call {\n",
    );
    for call in calls {
        let types_list: Vec<&str> = call.params.iter().map(|(_, ty)| ty.as_str()).collect();
        out += &format!("        {}{},\n", camel(&call.name), tuple(&types_list));
    }
    out.push_str(
        "    }\n\n\
         \x20   /// What a call answers, by the type of its result.\n\
         \x20   enum Answer {\n        Nothing,\n",
    );
    let mut answered: Vec<&str> = Vec::new();
    for call in calls {
        if call.result != "()" && !answered.contains(&call.result.as_str()) {
            answered.push(&call.result);
            out += &format!("        {}({}),\n", answer_variant(&call.result), call.result);
        }
    }
    out.push_str(
        "    }\n\n\
         \x20   /// # Safety\n\
         \x20   /// The pointers `call` holds must be as its method of the store asks.\n\
         \x20   unsafe fn run(store: &mut Store, call: Call) -> Answer {\n\
         \x20       match call {\n",
    );
    for call in calls {
        let args: Vec<&str> = call.params.iter().map(|(name, _)| name.as_str()).collect();
        let pattern = format!("Call::{}{}", camel(&call.name), tuple(&args));
        let store_call = format!("store.{}({})", call.name, args.join(", "));
        let unsafe_call = takes_pointer(call, types);
        let indent = if call.result == "()" { "" } else { "    " };
        let invoke = if unsafe_call {
            format!(
                "{{\n\
                 {0}                // SAFETY: as the caller promises, the pointers are as\n\
                 {0}                // Store::{1} asks.\n\
                 {0}                unsafe {{ {2} }}\n\
                 {0}            }}",
                indent, call.name, store_call
            )
        } else {
            store_call
        };
        if call.result == "()" {
            out += &format!(
                "            {} => {{\n                {};\n                Answer::Nothing\n            }}\n",
                pattern, invoke
            );
        } else {
            out += &format!(
                "            {} => Answer::{}({}),\n",
                pattern,
                answer_variant(&call.result),
                invoke
            );
        }
    }
    out.push_str(
        "        }\n    }\n\n\
         \x20   /// Runs `call`, named `name`, on the store behind `ctx`; a panic is the\n\
         \x20   /// call's failure, answered by `Answer::Nothing`.\n\
         \x20   ///\n\
         \x20   /// # Safety\n\
         \x20   /// `ctx` must be the ctx of a `GatewiseHost`, whose store is alive and not\n\
         \x20   /// otherwise in use, and `call` as `run` asks.\n\
         \x20   unsafe fn guarded(ctx: *mut ::std::ffi::c_void, name: &'static str, call: Call) -> Answer {\n\
         \x20       // SAFETY: ctx is as Store::for_call asks, as the caller promises.\n\
         \x20       let store = unsafe { Store::for_call(ctx, name) };\n\
         \x20       // SAFETY: call is as run asks, as the caller promises.\n\
         \x20       match catch_unwind(AssertUnwindSafe(|| unsafe { run(store, call) })) {\n\
         \x20           Ok(answer) => answer,\n\
         \x20           Err(payload) => {\n\
         \x20               store.panicked(payload);\n\
         \x20               Answer::Nothing\n\
         \x20           }\n\
         \x20       }\n\
         \x20   }\n",
    );
    for call in calls {
        let params: String = call
            .params
            .iter()
            .map(|(name, ty)| format!(", {}: {}", name, ty))
            .collect();
        let args: Vec<&str> = call.params.iter().map(|(name, _)| name.as_str()).collect();
        let extra = if takes_pointer(call, types) {
            format!(
                "\n    /// The other parameters must be as `Store::{}` asks.",
                call.name
            )
        } else {
            String::new()
        };
        let guarded = format!(
            "unsafe {{ guarded(ctx, \"{}\", Call::{}{}) }}",
            call.name,
            camel(&call.name),
            tuple(&args)
        );
        // A call that panicked answers its zero value.
        let body = if call.result == "()" {
            format!("        {};\n", guarded)
        } else {
            format!(
                "        match {} {{\n\
                 \x20           Answer::{}(result) => result,\n\
                 \x20           // After a panic, the zero value.\n\
                 \x20           _ => {},\n\
                 \x20       }}\n",
                guarded,
                answer_variant(&call.result),
                zero_value(&call.result, types)
            )
        };
        out += &format!(
            "\n    /// # Safety\n\
             \x20   /// `ctx` must be the ctx of a `GatewiseHost`, whose store is alive and not\n\
             \x20   /// otherwise in use.{3}\n\
             \x20   pub(super) unsafe extern \"C\" fn {0}(ctx: *mut ::std::ffi::c_void{1}){2} {{\n\
             \x20       // SAFETY: ctx and the parameters are as guarded asks, as this\n\
             \x20       // shim's caller promises.\n\
             {4}\
             \x20   }}\n",
            call.name,
            params,
            ret(call),
            extra,
            body
        );
    }
    out.push_str("}\n");
    out + &layout_checks(types)
}

/// Const asserts of the size and alignment of every type of types.def, as C
/// lays them out; layout_generated.h asserts the same for C++.
fn layout_checks(types: &Types) -> String {
    let mut out = String::from(
        "\n// Stops the build when a type is laid out other than bridge.h lays it out.\n\
         const _: () = {\n\
         \x20   let wide = ::std::mem::size_of::<usize>() == 8;\n",
    );
    for name in type_names(types) {
        let narrow = layout(&name, types, 4);
        let wide = layout(&name, types, 8);
        let either = |a: usize, b: usize| {
            if a == b {
                a.to_string()
            } else {
                format!("if wide {{ {} }} else {{ {} }}", b, a)
            }
        };
        out += &format!(
            "    assert!(::std::mem::size_of::<{0}>() == {1} && ::std::mem::align_of::<{0}>() == {2});\n",
            name,
            either(narrow.0, wide.0),
            either(narrow.1, wide.1)
        );
    }
    out + "};\n"
}

/// The C++ side of `layout_checks`: static asserts of the size and alignment
/// of every type of types.def and the offset of every field, from the same
/// computation, for bridge.h to include after the types.
pub fn layout_h(types: &Types) -> String {
    let mut out = format!(
        "// Generated by `{}` from src/bridge/types.def: do not edit.\n\
         // The layout bridge_generated.rs asserts too, from the same computation;\n\
         // included by bridge/bridge.h after the types.\n\
         #pragma once\n\n",
        COMMAND
    );
    let either = |narrow: usize, wide: usize| {
        if narrow == wide {
            narrow.to_string()
        } else {
            format!("(sizeof(void*) == 8 ? {} : {})", wide, narrow)
        }
    };
    for name in type_names(types) {
        let (narrow, wide) = (layout(&name, types, 4), layout(&name, types, 8));
        out += &format!(
            "static_assert(sizeof({0}) == {1});\nstatic_assert(alignof({0}) == {2});\n",
            name,
            either(narrow.0, wide.0),
            either(narrow.1, wide.1)
        );
        if let Some(st) = types.structs.iter().find(|s| s.name == name) {
            let (narrow, wide) = (offsets(st, types, 4), offsets(st, types, 8));
            for (i, (field, _)) in st.fields.iter().enumerate() {
                out += &format!(
                    "static_assert(offsetof({}, {}) == {});\n",
                    name,
                    field,
                    either(narrow[i], wide[i])
                );
            }
        }
    }
    out
}

/// Every type of types.def by its name in both languages: the handles, the
/// enums, then the structs.
fn type_names(types: &Types) -> Vec<String> {
    let mut names: Vec<String> = types
        .handles
        .iter()
        .map(|h| format!("{}Handle", h))
        .collect();
    names.extend(types.enums.iter().map(|e| e.name.clone()));
    names.extend(types.structs.iter().map(|s| s.name.clone()));
    names
}

/// The offset of each field of `st` under C's rules, for pointers of
/// `pointer` bytes, and then the struct's size before its tail padding.
fn offsets(st: &Struct, types: &Types, pointer: usize) -> Vec<usize> {
    let mut offsets = Vec::new();
    let mut size = 0;
    for (_, field) in &st.fields {
        let (field_size, field_align) = layout(field, types, pointer);
        let offset = (size + field_align - 1) / field_align * field_align;
        offsets.push(offset);
        size = offset + field_size;
    }
    offsets.push(size);
    offsets
}

/// The size and alignment of a Rust type of the bridge under C's rules,
/// for pointers of `pointer` bytes.
pub fn layout(ty: &str, types: &Types, pointer: usize) -> (usize, usize) {
    if ty.starts_with('*') || ty == "usize" {
        return (pointer, pointer);
    }
    if let Some(st) = types.structs.iter().find(|s| s.name == ty) {
        let mut align = 1;
        for (_, field) in &st.fields {
            align = align.max(layout(field, types, pointer).1);
        }
        let size = *offsets(st, types, pointer).last().unwrap_or(&0);
        return ((size + align - 1) / align * align, align);
    }
    match TYPES.iter().find(|(_, rust, _)| *rust == ty) {
        Some((_, _, size)) if *size > 0 => (*size, *size),
        // The handles and enums of types.def.
        _ => (4, 4),
    }
}

/// Whether `st` holds a raw pointer, itself or in a struct it holds.
fn holds_pointer(st: &Struct, types: &Types) -> bool {
    st.fields
        .iter()
        .any(|(_, ty)| is_or_holds_pointer(ty, types))
}

/// The value of Rust type `ty` whose every field is 0 (null for a pointer),
/// written out: unoptimised, `Default::default()` is a call for each field.
fn zero_value(ty: &str, types: &Types) -> String {
    if ty.starts_with("*const") {
        return "::std::ptr::null()".to_string();
    }
    if ty.starts_with("*mut") {
        return "::std::ptr::null_mut()".to_string();
    }
    if let Some(st) = types.structs.iter().find(|st| st.name == ty) {
        let fields: Vec<String> = st
            .fields
            .iter()
            .map(|(name, ty)| format!("{}: {}", name, zero_value(ty, types)))
            .collect();
        return format!("{} {{ {} }}", ty, fields.join(", "));
    }
    match ty {
        "bool" => "false".to_string(),
        "u8" | "u32" | "usize" => "0".to_string(),
        // A handle or an enum: a newtype of a number.
        _ => format!("{}(0)", ty),
    }
}

/// Whether Rust type `ty` is a raw pointer or a struct that holds one.
fn is_or_holds_pointer(ty: &str, types: &Types) -> bool {
    ty.starts_with('*')
        || types
            .structs
            .iter()
            .any(|st| st.name == ty && holds_pointer(st, types))
}

/// Whether `call` is given a raw pointer, which the store's method must
/// trust: that method is an `unsafe fn`.
pub fn takes_pointer(call: &Call, types: &Types) -> bool {
    call.params
        .iter()
        .any(|(_, ty)| is_or_holds_pointer(ty, types))
}

/// The macros' names by their index, for the internal error's message.
pub fn macro_names_rs(macros: &[Macro]) -> String {
    let names: Vec<String> = macros.iter().map(|m| format!("\"{}\"", m.name)).collect();
    format!(
        "\n/// The macros' names by their index in src/lib/macros.def.\n\
         const MACRO_NAMES: [&str; {}] = [{}];\n",
        names.len(),
        names.join(", ")
    )
}

fn upper_snake(name: &str) -> String {
    let mut out = String::new();
    for (i, c) in name.chars().enumerate() {
        if c.is_ascii_uppercase() && i > 0 {
            out.push('_');
        }
        out.push(c.to_ascii_uppercase());
    }
    out
}

pub fn macros_rs(macros: &[Macro]) -> String {
    let mut out = format!(
        "// Generated by `{}` from src/lib/macros.def: do not edit.\n",
        COMMAND
    );
    for (index, m) in macros.iter().enumerate() {
        out += &format!("\n#[doc = include_str!(\"docs/{}.md\")]\n", m.name);
        if m.function {
            out += &format!(
                "#[proc_macro]\npub fn {}(input: proc_macro::TokenStream) -> proc_macro::TokenStream {{\n\
                 \x20   crate::host::expand({}, input, None)\n}}\n",
                m.name, index
            );
        } else {
            out += &format!(
                "#[proc_macro_attribute]\n\
                 pub fn {}(args: proc_macro::TokenStream, item: proc_macro::TokenStream) -> proc_macro::TokenStream {{\n\
                 \x20   crate::host::expand({}, args, Some(item))\n}}\n",
                m.name, index
            );
        }
    }
    out
}

/// `stream_new` as `StreamNew`, the name of its `Call`.
fn camel(name: &str) -> String {
    let mut out = String::new();
    for word in name.split('_') {
        let mut chars = word.chars();
        if let Some(first) = chars.next() {
            out.push(first.to_ascii_uppercase());
            out.extend(chars);
        }
    }
    out
}

/// `(a, b)`, or nothing for no items.
fn tuple(items: &[&str]) -> String {
    if items.is_empty() {
        String::new()
    } else {
        format!("({})", items.join(", "))
    }
}

/// The variant of `Answer` for a result type: its name, or for a pointer
/// the name of what it points at (`*const u8` as `U8Ptr`, `*mut T` as `MutTPtr`).
fn answer_variant(ty: &str) -> String {
    if let Some(target) = ty.strip_prefix("*const ") {
        format!("{}Ptr", camel(target))
    } else if let Some(target) = ty.strip_prefix("*mut ") {
        format!("Mut{}Ptr", camel(target))
    } else {
        ty.to_string()
    }
}

fn ret(call: &Call) -> String {
    if call.result == "()" {
        String::new()
    } else {
        format!(" -> {}", call.result)
    }
}

fn rust_type(c: &str, types: &Types) -> Result<String, String> {
    // `const T*`: a pointer the core lends for the call.
    let c = c.trim();
    if let Some(pointee) = c.strip_prefix("const ").and_then(|t| t.strip_suffix('*')) {
        return Ok(format!("*const {}", rust_type(pointee.trim(), types)?));
    }
    if let Some(pointee) = c.strip_suffix('*') {
        let (pointer, pointee) = match pointee.trim_end().strip_prefix("const ") {
            Some(pointee) => ("*const", pointee),
            None => ("*mut", pointee.trim_end()),
        };
        let pointee = match rust_type(pointee, types)?.as_str() {
            "()" => "::std::ffi::c_void".to_string(),
            rust => rust.to_string(),
        };
        return Ok(format!("{} {}", pointer, pointee));
    }
    if let Some((_, rust, _)) = TYPES.iter().find(|(name, _, _)| *name == c) {
        return Ok(rust.to_string());
    }
    let declared = types
        .handles
        .iter()
        .any(|h| c.strip_suffix("Handle") == Some(h))
        || types.enums.iter().any(|e| e.name == c)
        || types.structs.iter().any(|s| s.name == c);
    if declared {
        return Ok(c.to_string());
    }
    Err(format!(
        "unknown type `{}`: map it in TYPES of tools/generate/src/codegen.rs, or declare it \
         in src/bridge/types.def",
        c
    ))
}

fn is_name(text: &str) -> bool {
    let mut chars = text.chars();
    chars
        .next()
        .map_or(false, |c| c.is_ascii_alphabetic() || c == '_')
        && chars.all(|c| c.is_ascii_alphanumeric() || c == '_')
}

struct Entry<'a> {
    number: usize,
    line: &'a str,
    args: Vec<String>,
}

/// The `MACRO(args...)` lines of a list; blank lines and `//` comments are
/// skipped, anything else is an error.
fn entries<'a>(
    file: &str,
    text: &'a str,
    macro_name: &'static str,
) -> Result<Vec<Entry<'a>>, String> {
    let found = tagged_entries(file, text, &[macro_name])?;
    if found.is_empty() {
        return Err(format!("{}: no {} lines", file, macro_name));
    }
    Ok(found.into_iter().map(|(_, entry)| entry).collect())
}

/// The lines of a list that holds several kinds of line, `MACRO(args...)`
/// for each of `macro_names`, with the name of each.
fn tagged_entries<'a>(
    file: &str,
    text: &'a str,
    macro_names: &[&'static str],
) -> Result<Vec<(&'static str, Entry<'a>)>, String> {
    let mut found = Vec::new();
    for (number, line) in text.lines().enumerate() {
        let line = line.trim();
        if line.is_empty() || line.starts_with("//") {
            continue;
        }
        let mut inner = None;
        for &name in macro_names {
            let args = line
                .strip_prefix(name)
                .map(str::trim_start)
                .and_then(|rest| rest.strip_prefix('('))
                .and_then(|rest| rest.strip_suffix(')'));
            if let Some(args) = args {
                inner = Some((name, args));
            }
        }
        match inner {
            Some((name, inner)) => found.push((
                name,
                Entry {
                    number: number + 1,
                    line,
                    args: inner.split(',').map(|a| a.trim().to_string()).collect(),
                },
            )),
            None => {
                return Err(format!(
                    "{}:{}: expected {}(...): `{}`",
                    file,
                    number + 1,
                    macro_names.join("(...) or "),
                    line
                ))
            }
        }
    }
    Ok(found)
}
