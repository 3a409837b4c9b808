// The Rust side of the two lists the C++ core is built from: the host table
// and its shims (src/bridge/bridge_generated.rs, from src/bridge/bridge.def) and the
// macro declarations (src/lib/macros_generated.rs, from src/lib/macros.def).
//
// Pure apart from reading the lists: `generate` returns the files' text, and
// the caller writes them (tools/generate) or compares them with what is
// committed (tests/generated.rs in the root crate, which includes this file).

use std::fs;
use std::path::Path;

/// How a C type of bridge.def is spelt in Rust. Pointers to any of these
/// (`const T*`, `T*`) become `*const T`, `*mut T`.
///
/// A struct needs no line here: declare it as `struct Name` in bridge.h and as
/// `#[repr(C)] pub struct Name` with the same fields in src/bridge/host.rs
/// (deriving `Default` if a call returns it by value: that is what the call
/// answers after a panic), and its name is used on both sides.
const TYPES: &[(&str, &str)] = &[
    ("StreamHandle", "u32"),
    ("TreeHandle", "u32"),
    ("IterHandle", "u32"),
    ("SpanHandle", "u32"),
    ("uint32_t", "u32"),
    ("size_t", "usize"),
    ("bool", "bool"),
    ("void", "()"),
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
    let structs = repr_c_structs(&read("src/bridge/host.rs")?);
    let bridge = read("src/bridge/bridge.def")?;
    let macros = read("src/lib/macros.def")?;
    let calls = parse_calls("src/bridge/bridge.def", &bridge, &structs)?;
    let declared = parse_macros("src/lib/macros.def", &macros)?;
    Ok(vec![
        Output {
            path: "src/bridge/bridge_generated.rs",
            text: bridge_rs(&calls) + &guard("bridge", "bridge.def", "bridge_generated.rs", &bridge),
        },
        Output {
            path: "src/lib/macros_generated.rs",
            text: macros_rs(&declared) + &guard("lib", "macros.def", "macros_generated.rs", &macros),
        },
    ])
}

/// The hash of a list that a generated file records, and checks when the
/// crate compiles. Carriage returns are skipped, so a checkout with CRLF line
/// ends agrees.
pub fn list_hash(bytes: &[u8]) -> u64 {
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    for &byte in bytes {
        if byte != b'\r' {
            hash = (hash ^ byte as u64).wrapping_mul(0x0100_0000_01b3);
        }
    }
    hash
}

// The end of a generated file: the crate does not compile while `list` (in
// src/<folder>, as is the file) differs from the text the file was made from. A
// stale table would otherwise disagree with the C++ one in layout.
fn guard(folder: &str, list: &str, file: &str, text: &str) -> String {
    format!(
        "\n// Stops the build when src/{folder}/{list} changed after this file was written\n\
         // (FNV-1a of its bytes but carriage returns, as tools/generate computes it).\n\
         const _: () = {{\n\
         \x20   let bytes = include_bytes!(\"{list}\");\n\
         \x20   let mut hash: u64 = 0xcbf2_9ce4_8422_2325;\n\
         \x20   let mut i = 0;\n\
         \x20   while i < bytes.len() {{\n\
         \x20       if bytes[i] != b'\\r' {{\n\
         \x20           hash = (hash ^ bytes[i] as u64).wrapping_mul(0x0100_0000_01b3);\n\
         \x20       }}\n\
         \x20       i += 1;\n\
         \x20   }}\n\
         \x20   assert!(\n\
         \x20       hash == {hash:#018x},\n\
         \x20       \"src/{folder}/{list} changed after src/{folder}/{file} was written: run `{command}`\"\n\
         \x20   );\n\
         }};\n",
        folder = folder,
        list = list,
        file = file,
        hash = list_hash(text.as_bytes()),
        command = COMMAND
    )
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

/// The calls of bridge.def; `file` names the list in messages, `structs` are
/// the by-value structs the host declares.
pub fn parse_calls(file: &str, text: &str, structs: &[String]) -> Result<Vec<Call>, String> {
    let mut calls = Vec::new();
    for Entry { number, line, args } in entries(file, text, "GATEWISE_HOST_CALL")? {
        let bad = |why: &str| format!("{}:{}: {}: `{}`", file, number, why, line);
        if args.len() < 2 || !is_name(&args[0]) {
            return Err(bad("expected GATEWISE_HOST_CALL(name, result, params...)"));
        }
        let result = rust_type(&args[1], structs).map_err(|why| bad(&why))?;
        let mut params = Vec::new();
        for param in &args[2..] {
            // `const T* name` or `const T *name`: the stars belong to the type.
            let split = param.rsplit_once([' ', '*']);
            let (ty, name) = match split {
                Some((ty, name)) if is_name(name) => (&param[..ty.len() + 1], name),
                _ => return Err(bad(&format!("expected `Type name`, not `{}`", param))),
            };
            let ty = rust_type(ty, structs).map_err(|why| bad(&why))?;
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

/// The names of the `#[repr(C)]` structs declared in `host_rs`.
pub fn repr_c_structs(host_rs: &str) -> Vec<String> {
    let mut found = Vec::new();
    let mut repr_c = false;
    for line in host_rs.lines() {
        let line = line.trim();
        if line == "#[repr(C)]" {
            repr_c = true;
            continue;
        }
        // Other attributes and doc comments may stand between.
        if line.starts_with("#[") || line.starts_with("///") {
            continue;
        }
        let mut words = line.split_whitespace();
        let mut word = words.next();
        if word.map_or(false, |w| w.starts_with("pub")) {
            word = words.next();
        }
        if let (true, Some("struct"), Some(name)) = (repr_c, word, words.next()) {
            let end = name
                .find(|c: char| !c.is_ascii_alphanumeric() && c != '_')
                .unwrap_or(name.len());
            found.push(name[..end].to_string());
        }
        repr_c = false;
    }
    found
}

pub fn bridge_rs(calls: &[Call]) -> String {
    let mut out = format!(
        "// Generated by `{}` from src/bridge/bridge.def: do not edit.\n\
         // The including module (host.rs) provides Store, guard and the structs\n\
         // passed by value.\n\n\
         /// The host's table of calls, laid out as `struct GatewiseHost` in bridge.h.\n\
         #[repr(C)]\n\
         pub struct GatewiseHost {{\n    pub ctx: *mut ::std::ffi::c_void,\n",
        COMMAND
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
         // Each shim turns ctx back into the store and keeps panics out of C++.\n\
         mod shims {\n    use super::*;\n",
    );
    for call in calls {
        let params: String = call
            .params
            .iter()
            .map(|(name, ty)| format!(", {}: {}", name, ty))
            .collect();
        let args: Vec<&str> = call.params.iter().map(|(name, _)| name.as_str()).collect();
        // The result starts as its default, which a call that panics answers.
        let (start, assign, end) = if call.result == "()" {
            ("", "", "")
        } else {
            (
                "        let mut result = Default::default();\n",
                "result = ",
                "        result\n",
            )
        };
        out += &format!(
            "\n    pub(super) unsafe extern \"C\" fn {0}(ctx: *mut ::std::ffi::c_void{1}){2} {{\n\
             {4}\
             \x20       // SAFETY: ctx is the store GatewiseHost::new was given.\n\
             \x20       unsafe {{ guard(ctx, &mut |store: &mut Store| {5}store.{0}({3})) }};\n\
             {6}\
             \x20   }}\n",
            call.name,
            params,
            ret(call),
            args.join(", "),
            start,
            assign,
            end
        );
    }
    out.push_str("}\n");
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

fn ret(call: &Call) -> String {
    if call.result == "()" {
        String::new()
    } else {
        format!(" -> {}", call.result)
    }
}

fn rust_type(c: &str, structs: &[String]) -> Result<String, String> {
    // `const T*`: a pointer the core lends for the call.
    let c = c.trim();
    if let Some(pointee) = c.strip_prefix("const ").and_then(|t| t.strip_suffix('*')) {
        return Ok(format!("*const {}", rust_type(pointee.trim(), structs)?));
    }
    let c = c.trim();
    if let Some(pointee) = c.strip_suffix('*') {
        let (pointer, pointee) = match pointee.trim_end().strip_prefix("const ") {
            Some(pointee) => ("*const", pointee),
            None => ("*mut", pointee.trim_end()),
        };
        let pointee = match rust_type(pointee, structs)?.as_str() {
            "()" => "::std::ffi::c_void".to_string(),
            rust => rust.to_string(),
        };
        return Ok(format!("{} {}", pointer, pointee));
    }
    if let Some((_, rust)) = TYPES.iter().find(|(name, _)| *name == c) {
        return Ok(rust.to_string());
    }
    if structs.iter().any(|name| name == c) {
        return Ok(c.to_string());
    }
    Err(format!(
        "unknown type `{}`: map it in TYPES of tools/generate/src/codegen.rs, or declare \
         `#[repr(C)] pub struct {}` in src/bridge/host.rs",
        c, c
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
fn entries<'a>(file: &str, text: &'a str, macro_name: &str) -> Result<Vec<Entry<'a>>, String> {
    let mut found = Vec::new();
    for (number, line) in text.lines().enumerate() {
        let line = line.trim();
        if line.is_empty() || line.starts_with("//") {
            continue;
        }
        let inner = line
            .strip_prefix(macro_name)
            .map(str::trim_start)
            .and_then(|rest| rest.strip_prefix('('))
            .and_then(|rest| rest.strip_suffix(')'));
        match inner {
            Some(inner) => found.push(Entry {
                number: number + 1,
                line,
                args: inner.split(',').map(|a| a.trim().to_string()).collect(),
            }),
            None => {
                return Err(format!(
                    "{}:{}: expected {}(...): `{}`",
                    file,
                    number + 1,
                    macro_name,
                    line
                ))
            }
        }
    }
    if found.is_empty() {
        return Err(format!("{}: no {} lines", file, macro_name));
    }
    Ok(found)
}
