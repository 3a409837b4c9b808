//! Writes the Rust files generated from the two lists beside them:
//! src/bridge/bridge_generated.rs from bridge.def and
//! src/lib/macros_generated.rs from macros.def.
//! Rerun it after changing either list (or a by-value struct in host.rs):
//!
//! ```sh
//! cargo run -p gatewise-generate
//! ```
//!
//! `cargo test --test generated` in the root crate fails while a committed file
//! differs from what this writes. The build script never generates code: it
//! runs on every clean build of every user, so the output is committed instead.

mod codegen;

use std::fs;
use std::path::Path;
use std::process;

fn main() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let outputs = match codegen::generate(&root) {
        Ok(outputs) => outputs,
        Err(message) => {
            eprintln!("error: {}", message);
            process::exit(1);
        }
    };
    for output in outputs {
        let path = root.join(output.path);
        if fs::read_to_string(&path).ok().as_deref() == Some(output.text.as_str()) {
            println!("unchanged {}", output.path);
            continue;
        }
        if let Err(e) = fs::write(&path, &output.text) {
            eprintln!("error: cannot write {}: {}", path.display(), e);
            process::exit(1);
        }
        println!("wrote {}", output.path);
    }
}

#[cfg(test)]
mod tests {
    use super::codegen::{
        bridge_rs, list_hash, macros_rs, parse_calls, parse_macros, repr_c_structs,
    };

    const HOST_RS: &str = "\
/// Borrowed text.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Str {
    ptr: *const u8,
}

#[repr(C)]
#[derive(Default)]
pub(crate) struct Pair(u32, u32);

#[repr(C)]

struct Apart {}

#[derive(Default)]
pub struct Store {
    failed: bool,
}

#[repr(C)]
/// A tree with what the core asks of it.
#[derive(Clone, Copy, Default)]
pub struct TreeInfo {
    tree: u32,
}
";

    fn structs() -> Vec<String> {
        repr_c_structs(HOST_RS)
    }

    #[test]
    fn finds_the_repr_c_structs_of_the_host() {
        assert_eq!(structs(), ["Str", "Pair", "TreeInfo"]);
    }

    #[test]
    fn maps_each_c_type_of_a_call() {
        let cases = [
            (
                "GATEWISE_HOST_CALL(span_call_site, SpanHandle)",
                "span_call_site",
                "u32",
                vec![],
            ),
            (
                "GATEWISE_HOST_CALL(stream_push, void, StreamHandle stream, TreeHandle owned_tree)",
                "stream_push",
                "()",
                vec![("stream", "u32"), ("owned_tree", "u32")],
            ),
            (
                "  GATEWISE_HOST_CALL( ident_new ,  TreeHandle, Str text, SpanHandle span )",
                "ident_new",
                "u32",
                vec![("text", "Str"), ("span", "u32")],
            ),
            (
                "GATEWISE_HOST_CALL(iter_next, TreeInfo, IterHandle iter)",
                "iter_next",
                "TreeInfo",
                vec![("iter", "u32")],
            ),
            (
                "GATEWISE_HOST_CALL(punct_new, bool, uint32_t ch, TreeInfo info)",
                "punct_new",
                "bool",
                vec![("ch", "u32"), ("info", "TreeInfo")],
            ),
        ];
        for (line, name, result, params) in cases {
            let text = format!("// a comment\n\n{}\n", line);
            let calls = parse_calls("x.def", &text, &structs()).unwrap();
            assert_eq!(calls.len(), 1, "{}", line);
            assert_eq!(calls[0].name, name);
            assert_eq!(calls[0].result, result);
            let found: Vec<(&str, &str)> = calls[0]
                .params
                .iter()
                .map(|(n, t)| (n.as_str(), t.as_str()))
                .collect();
            assert_eq!(found, params, "{}", line);
        }
    }

    #[test]
    fn refuses_a_bad_list_naming_the_line() {
        let cases = [
            ("", "x.def: no GATEWISE_HOST_CALL lines"),
            (
                "GATEWISE_HOST_CALL(a, bool)\nHOST_CALL(b, bool)",
                "x.def:2: expected GATEWISE_HOST_CALL(...)",
            ),
            (
                "GATEWISE_HOST_CALL(a)",
                "x.def:1: expected GATEWISE_HOST_CALL(name, result",
            ),
            (
                "GATEWISE_HOST_CALL(a b, bool)",
                "x.def:1: expected GATEWISE_HOST_CALL(name, result",
            ),
            (
                "GATEWISE_HOST_CALL(a, Tree)",
                "unknown type `Tree`: map it in TYPES",
            ),
            (
                "GATEWISE_HOST_CALL(a, bool, Store store)",
                "unknown type `Store`",
            ),
            (
                "GATEWISE_HOST_CALL(a, bool, Apart x)",
                "unknown type `Apart`",
            ),
            (
                "GATEWISE_HOST_CALL(a, bool, uint32_t)",
                "expected `Type name`, not `uint32_t`",
            ),
            (
                "GATEWISE_HOST_CALL(a, bool, void nothing)",
                "`void nothing` holds no value",
            ),
        ];
        for (text, expected) in cases {
            match parse_calls("x.def", text, &structs()) {
                Ok(calls) => panic!("{:?} read as {} calls", text, calls.len()),
                Err(message) => {
                    assert!(message.contains(expected), "{:?} gave {:?}", text, message)
                }
            }
        }
    }

    #[test]
    fn writes_a_table_field_and_a_shim_per_call() {
        let text = "GATEWISE_HOST_CALL(stream_new, StreamHandle)\n\
                    GATEWISE_HOST_CALL(tree_set_span, void, TreeHandle tree, SpanHandle span)\n";
        let out = bridge_rs(&parse_calls("x.def", text, &[]).unwrap());
        for expected in [
            "    pub stream_new: unsafe extern \"C\" fn(*mut ::std::ffi::c_void) -> u32,\n",
            "    pub tree_set_span: unsafe extern \"C\" fn(*mut ::std::ffi::c_void, u32, u32),\n",
            "            stream_new: shims::stream_new,\n",
            "    pub(super) unsafe extern \"C\" fn tree_set_span(ctx: *mut ::std::ffi::c_void, tree: u32, span: u32) {\n",
            "store.tree_set_span(tree, span)",
            "store.stream_new()",
        ] {
            assert!(out.contains(expected), "no {:?} in\n{}", expected, out);
        }
        assert!(out.starts_with("// Generated by `cargo run -p gatewise-generate` from src/bridge/bridge.def: do not edit.\n"));
    }

    #[test]
    fn hashes_a_list_but_its_carriage_returns() {
        let unix = list_hash(b"GATEWISE_MACRO(a)\n// b\n");
        assert_eq!(list_hash(b"GATEWISE_MACRO(a)\r\n// b\r\n"), unix);
        for other in [
            &b"GATEWISE_MACRO(a)\n// c\n"[..],
            b"GATEWISE_MACRO(a)\n// b",
            b"",
        ] {
            assert_ne!(list_hash(other), unix, "{:?}", other);
        }
        // FNV-1a's published value for "a", so the generated check agrees.
        assert_eq!(list_hash(b"a"), 0xaf63_dc4c_8601_ec8c);
    }

    #[test]
    fn declares_each_macro_by_its_index() {
        let text = "GATEWISE_MACRO(\"stable\", Attribute, SelectorAttribute)\nGATEWISE_MACRO(\"cfg\", Function, Cfg)\n";
        let out = macros_rs(&parse_macros("m.def", text).unwrap());
        for expected in [
            "#[doc = include_str!(\"docs/stable.md\")]\n#[proc_macro_attribute]\npub fn stable(",
            "crate::host::expand(0, args, Some(item))",
            "#[doc = include_str!(\"docs/cfg.md\")]\n#[proc_macro]\npub fn cfg(",
            "crate::host::expand(1, input, None)",
        ] {
            assert!(out.contains(expected), "no {:?} in\n{}", expected, out);
        }
        for bad in [
            "GATEWISE_MACRO(stable, Attribute, SelectorAttribute)",
            "GATEWISE_MACRO(\"stable\", Derive, SelectorAttribute)",
            "GATEWISE_MACRO(\"stable\", Attribute, Other)",
            "GATEWISE_MACRO(\"sta-ble\", Attribute, SelectorAttribute)",
        ] {
            let message = parse_macros("m.def", bad).err().unwrap_or_default();
            assert!(
                message.starts_with("m.def:1: expected GATEWISE_MACRO("),
                "{:?} gave {:?}",
                bad,
                message
            );
        }
    }
}
