//! Writes the files generated from the lists beside them:
//! src/bridge/bridge_generated.rs from types.def and bridge.def (and the
//! macros' names), src/bridge/layout_generated.h from types.def, and
//! src/lib/macros_generated.rs from macros.def.
//! Rerun it after changing any of the lists:
//!
//! ```sh
//! cargo run -p gatewise-generate
//! ```
//!
//! `cargo test -p gatewise-tests --test generated` fails while a committed file
//! differs from what this writes, or while a list no longer hashes to what the
//! file records (lists.rs). The build script never generates code: it runs on
//! every clean build of every user, so the output is committed instead.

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
        bridge_rs, layout, macros_rs, parse_calls, parse_macros, parse_types, takes_pointer, Types,
    };

    const TYPES_DEF: &str = "\
// Handles.
GATEWISE_HANDLE(Stream)
GATEWISE_HANDLE(Tree)
GATEWISE_MIRROR(Spacing, Alone, Joint)
GATEWISE_ENUM(Kind, Group, Ident)

GATEWISE_STRUCT(TreeInfo)
GATEWISE_FIELD(TreeHandle, tree)
// A comment between fields.
GATEWISE_FIELD(Kind, kind)
GATEWISE_FIELD(bool, joint)
GATEWISE_END()
GATEWISE_STRUCT(Text)
GATEWISE_FIELD(const char*, ptr)
GATEWISE_FIELD(size_t, len)
GATEWISE_END()
GATEWISE_STRUCT(Entry)
GATEWISE_FIELD(uint32_t, value)
GATEWISE_FIELD(Text, text)
GATEWISE_FIELD(TreeInfo, info)
GATEWISE_END()
";

    fn types() -> Types {
        parse_types("t.def", TYPES_DEF).unwrap()
    }

    #[test]
    fn reads_the_handles_enums_and_structs_of_the_types() {
        let types = types();
        assert_eq!(types.handles, ["Stream", "Tree"]);
        let enums: Vec<(&str, usize, bool)> = types
            .enums
            .iter()
            .map(|e| (e.name.as_str(), e.values.len(), e.mirror))
            .collect();
        assert_eq!(enums, [("Spacing", 2, true), ("Kind", 2, false)]);
        let fields: Vec<Vec<(&str, &str)>> = types
            .structs
            .iter()
            .map(|s| {
                s.fields
                    .iter()
                    .map(|(n, t)| (n.as_str(), t.as_str()))
                    .collect()
            })
            .collect();
        assert_eq!(
            fields,
            [
                vec![("tree", "TreeHandle"), ("kind", "Kind"), ("joint", "bool")],
                vec![("ptr", "*const u8"), ("len", "usize")],
                vec![("value", "u32"), ("text", "Text"), ("info", "TreeInfo")],
            ]
        );
        // As C lays them out, for 32 and 64-bit pointers.
        assert_eq!(layout("TreeInfo", &types, 4), (12, 4));
        assert_eq!(layout("Text", &types, 4), (8, 4));
        assert_eq!(layout("Text", &types, 8), (16, 8));
        assert_eq!(layout("Entry", &types, 4), (24, 4));
        assert_eq!(layout("Entry", &types, 8), (40, 8));
    }

    #[test]
    fn refuses_bad_types_naming_the_line() {
        let cases = [
            (
                "GATEWISE_HANDLE(a b)",
                "t.def:1: expected GATEWISE_HANDLE(names...)",
            ),
            (
                "GATEWISE_ENUM(Kind)",
                "t.def:1: expected GATEWISE_ENUM(names...)",
            ),
            (
                "GATEWISE_FIELD(bool, x)",
                "t.def:1: expected GATEWISE_STRUCT before its fields",
            ),
            (
                "GATEWISE_STRUCT(A)\nGATEWISE_HANDLE(B)",
                "t.def:2: expected GATEWISE_FIELD or GATEWISE_END in a struct",
            ),
            (
                "GATEWISE_STRUCT(A)\nGATEWISE_FIELD(B, b)",
                "t.def:2: unknown type `B`",
            ),
            (
                "GATEWISE_STRUCT(A)\nGATEWISE_FIELD(void, b)",
                "holds no value",
            ),
            (
                "GATEWISE_STRUCT(A)\nGATEWISE_FIELD(bool, b)",
                "struct A has no GATEWISE_END()",
            ),
            (
                "HANDLE(A)",
                "t.def:1: expected GATEWISE_HANDLE(...) or GATEWISE_ENUM(...) or",
            ),
        ];
        for (text, expected) in cases {
            match parse_types("t.def", text) {
                Ok(_) => panic!("{:?} was read", text),
                Err(message) => {
                    assert!(message.contains(expected), "{:?} gave {:?}", text, message)
                }
            }
        }
    }

    #[test]
    fn maps_each_c_type_of_a_call() {
        let cases = [
            (
                "GATEWISE_HOST_CALL(span_call_site, TreeHandle)",
                "span_call_site",
                "TreeHandle",
                vec![],
            ),
            (
                "GATEWISE_HOST_CALL(stream_push, void, StreamHandle stream, TreeHandle owned_tree)",
                "stream_push",
                "()",
                vec![("stream", "StreamHandle"), ("owned_tree", "TreeHandle")],
            ),
            (
                "  GATEWISE_HOST_CALL( ident_new ,  TreeHandle, Text text, Spacing spacing )",
                "ident_new",
                "TreeHandle",
                vec![("text", "Text"), ("spacing", "Spacing")],
            ),
            (
                "GATEWISE_HOST_CALL(tree_text, const char*, TreeHandle tree, size_t* len)",
                "tree_text",
                "*const u8",
                vec![("tree", "TreeHandle"), ("len", "*mut usize")],
            ),
            (
                "GATEWISE_HOST_CALL(build, TreeInfo, const Entry* entries, size_t count)",
                "build",
                "TreeInfo",
                vec![("entries", "*const Entry"), ("count", "usize")],
            ),
            (
                "GATEWISE_HOST_CALL(punct_new, bool, uint32_t ch, Kind *kind)",
                "punct_new",
                "bool",
                vec![("ch", "u32"), ("kind", "*mut Kind")],
            ),
        ];
        for (line, name, result, params) in cases {
            let text = format!("// a comment\n\n{}\n", line);
            let calls = parse_calls("x.def", &text, &types()).unwrap();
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
                "GATEWISE_HOST_CALL(a, bool, uint32_t)",
                "expected `Type name`, not `uint32_t`",
            ),
            (
                "GATEWISE_HOST_CALL(a, bool, void nothing)",
                "`void nothing` holds no value",
            ),
        ];
        for (text, expected) in cases {
            match parse_calls("x.def", text, &types()) {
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
                    GATEWISE_HOST_CALL(tree_set_span, void, TreeHandle tree, Spacing spacing)\n\
                    GATEWISE_HOST_CALL(tree_text, const char*, TreeHandle tree, size_t* len)\n";
        let types = types();
        let out = bridge_rs(&types, &parse_calls("x.def", text, &types).unwrap());
        for expected in [
            "#[repr(transparent)]\npub struct StreamHandle(u32);\n",
            "pub struct Kind(u32);\n\n/// The numbers of `Kind`'s enumerators.\nimpl Kind {\n    const GROUP: u32 = 0;\n    const IDENT: u32 = 1;\n}\n",
            "        match self.0 {\n            Spacing::ALONE => Some(proc_macro::Spacing::Alone),\n            Spacing::JOINT => Some(proc_macro::Spacing::Joint),\n            _ => None,\n",
            "        Spacing(match value {\n            proc_macro::Spacing::Alone => Spacing::ALONE,\n",
            "#[repr(C)]\npub struct TreeInfo {\n    tree: TreeHandle,\n    kind: Kind,\n    joint: bool,\n}\n",
            "    pub stream_new: unsafe extern \"C\" fn(*mut ::std::ffi::c_void) -> StreamHandle,\n",
            "    pub tree_set_span: unsafe extern \"C\" fn(*mut ::std::ffi::c_void, TreeHandle, Spacing),\n",
            "            stream_new: shims::stream_new,\n",
            "    pub(super) unsafe extern \"C\" fn tree_set_span(ctx: *mut ::std::ffi::c_void, tree: TreeHandle, spacing: Spacing) {\n",
            "        unsafe { guarded(ctx, \"tree_set_span\", Call::TreeSetSpan(tree, spacing)) };\n",
            "        TreeSetSpan(TreeHandle, Spacing),\n",
            "            Call::TreeSetSpan(tree, spacing) => {\n                store.tree_set_span(tree, spacing);\n                Answer::Nothing\n            }\n",
            "            Call::StreamNew => Answer::StreamHandle(store.stream_new()),\n",
            "        StreamHandle(StreamHandle),\n",
            // One closure under catch_unwind for every call.
            "        match catch_unwind(AssertUnwindSafe(|| unsafe { run(store, call) })) {\n",
            // A panicking call answers its zero value, null for a pointer.
            "            Answer::StreamHandle(result) => result,\n            // After a panic, the zero value.\n            _ => StreamHandle(0),\n",
            "            Answer::U8Ptr(result) => result,\n            // After a panic, the zero value.\n            _ => ::std::ptr::null(),\n",
            "#[repr(C)]\npub struct Text {\n    ptr: *const u8,\n    len: usize,\n}\n",
            "#[repr(C)]\npub struct Entry {\n",
            "    assert!(::std::mem::size_of::<Entry>() == if wide { 40 } else { 24 } && ::std::mem::align_of::<Entry>() == if wide { 8 } else { 4 });\n",
            "    assert!(::std::mem::size_of::<TreeInfo>() == 12 && ::std::mem::align_of::<TreeInfo>() == 4);\n",
            // A call given a pointer is an unsafe fn of the store, called
            // in a block of its own, with its contract passed on.
            "    /// # Safety\n    /// `ctx` must be the ctx of a `GatewiseHost`, whose store is alive and not\n    /// otherwise in use.\n    /// The other parameters must be as `Store::tree_text` asks.\n    pub(super) unsafe extern \"C\" fn tree_text(",
            "            Call::TreeText(tree, len) => Answer::U8Ptr({\n                    // SAFETY: as the caller promises, the pointers are as\n                    // Store::tree_text asks.\n                    unsafe { store.tree_text(tree, len) }\n                }),\n",
        ] {
            assert!(out.contains(expected), "no {:?} in\n{}", expected, out);
        }
        // No std trait is implemented: each costs every build a check of its impls.
        assert!(!out.contains("derive"), "{}", out);
        // Only that one.
        assert_eq!(
            out.matches("The other parameters must be").count(),
            1,
            "{}",
            out
        );
        assert_eq!(out.matches("unsafe { store.").count(), 1, "{}", out);
        assert!(out.starts_with("// Generated by `cargo run -p gatewise-generate` from src/bridge/types.def and src/bridge/bridge.def: do not edit.\n"));
    }

    #[test]
    fn a_call_given_a_pointer_itself_or_in_a_struct_takes_one() {
        let cases = [
            ("GATEWISE_HOST_CALL(a, StreamHandle)", false),
            (
                "GATEWISE_HOST_CALL(a, void, TreeInfo info, uint32_t n)",
                false,
            ),
            // A pointer it answers is the core's to trust.
            ("GATEWISE_HOST_CALL(a, const char*, TreeHandle tree)", false),
            (
                "GATEWISE_HOST_CALL(a, void, TreeHandle tree, size_t* len)",
                true,
            ),
            (
                "GATEWISE_HOST_CALL(a, void, const Entry* entries, size_t count)",
                true,
            ),
            ("GATEWISE_HOST_CALL(a, void, Text text)", true),
            // Entry holds a Text, which holds a pointer.
            ("GATEWISE_HOST_CALL(a, void, Entry entry)", true),
        ];
        let types = types();
        for (line, expected) in cases {
            let calls = parse_calls("x.def", line, &types).unwrap();
            assert_eq!(takes_pointer(&calls[0], &types), expected, "{}", line);
        }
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
