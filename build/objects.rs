// The checks of the compiled objects: machine code in the host's format,
// and the entry symbol in one of them. Flags that defeat either reach the
// compiler with the user's CXXFLAGS, and the build must fail with what to
// change rather than yield a macro crate that the compiler cannot load.

use crate::plan::Plan;
use crate::text::{concat, contains, push_display, starts};
use std::fs;
use std::path::Path;

/// The symbol the Rust side calls: an archive without it in machine code
/// would make a macro crate the compiler cannot load.
pub const ENTRY_SYMBOL: &str = "gatewise_expand";

/// The format of an object file from its first bytes, when it is one of the
/// three a host of Rust's loads procedural macros from.
pub fn object_format(object: &[u8]) -> Option<&'static str> {
    if starts(object, b"\x7fELF") {
        Some("ELF")
    } else if starts(object, b"\xfe\xed\xfa\xce")
        || starts(object, b"\xfe\xed\xfa\xcf")
        || starts(object, b"\xce\xfa\xed\xfe")
        || starts(object, b"\xcf\xfa\xed\xfe")
    {
        Some("Mach-O")
    } else if starts(object, b"\x64\x86")
        || starts(object, b"\x4c\x01")
        || starts(object, b"\x64\xaa")
        || starts(object, b"\xc4\x01")
    {
        // A COFF object begins with its machine: x86-64, x86, arm64, armv7.
        Some("COFF")
    } else {
        None
    }
}

/// Why an object holds no machine code the linker can use, if it does not:
/// LLVM bitcode, GCC's LTO bytecode alone (a "slim" object), or MSVC's
/// link-time code generation. Such flags reach the compiler with the user's
/// CXXFLAGS, and the build must fail rather than yield a macro crate that
/// the compiler cannot load.
pub fn no_machine_code(object: &[u8]) -> Option<&'static str> {
    if starts(object, b"BC\xC0\xDE") || starts(object, b"\xDE\xC0\x17\x0B") {
        Some("LLVM bitcode for link-time optimisation")
    } else if starts(object, b"\0\0\xFF\xFF") {
        Some("MSVC's intermediate code for link-time code generation")
    } else if contains(object, b"__gnu_lto_slim", false) {
        Some("GCC's bytecode for link-time optimisation")
    } else {
        None
    }
}

/// Checks that the object at `path` is machine code in the host's format,
/// saying what to change when not; gives whether it defines the entry
/// symbol, which one of the objects must.
fn check_object(path: &str, bytes: &[u8], plan: &Plan) -> Result<bool, String> {
    if let Some(what) = no_machine_code(bytes) {
        return Err(concat(&[
            path,
            " holds ",
            what,
            ", not machine code, so the macros could not be loaded by the compiler: remove the \
             LTO flags (such as -flto or -GL) from CXXFLAGS for gatewise",
        ]));
    }
    match object_format(bytes) {
        // Not `!=`, which is one more function of std to compile.
        Some(format) if format == plan.object_format => {}
        Some(format) => {
            let host = plan.host.as_str();
            return Err(concat(&[
                "`",
                &plan.compile[0],
                "` (",
                &plan.compiler_source,
                ") made ",
                format,
                " objects, but this host, ",
                host,
                ", loads macros from ",
                plan.object_format,
                " ones: it compiles for another platform. The macros run inside the compiler, so \
                 gatewise is built for the host even when cross-compiling: set HOST_CXX or CXX_",
                host,
                " to a C++ compiler for ",
                host,
            ]));
        }
        None => {}
    }
    Ok(contains(bytes, ENTRY_SYMBOL.as_bytes(), false))
}

/// `check_object` for each object at the paths `objects`, and that one of
/// them defines the entry symbol.
pub fn check_objects(objects: &[String], plan: &Plan) -> Result<(), String> {
    let mut defined = false;
    for object in objects {
        let bytes = match fs::read(Path::new(object)) {
            Ok(bytes) => bytes,
            Err(e) => {
                let mut message = concat(&["cannot read ", object, ": "]);
                push_display(&mut message, &e);
                return Err(message);
            }
        };
        match check_object(object, &bytes, plan) {
            Ok(entry) => defined |= entry,
            Err(message) => return Err(message),
        }
    }
    if defined {
        Ok(())
    } else {
        Err(concat(&[
            "the compiled core does not define `",
            ENTRY_SYMBOL,
            "`, so the macros could not be loaded by the compiler: check the flags in CXXFLAGS",
        ]))
    }
}
