// What to run, for one host and environment: a pure function of them (the
// environment given as a function), so that each compiler family's command
// lines can be tested on any host.

use crate::lookup::{lookup, Env};
use crate::platform::{
    default_compilers, family, host_object_format, Family, Platform, DEFAULT_SOURCE,
};
use crate::text::{concat, file_stem, is_named, lossy, matches_at, push_words};
use crate::tuning;
use std::path::Path;

/// The flags of the GNU-style drivers (g++, clang++, MinGW's g++) that come
/// before the user's, and before `-I` with the sources' folder, where the
/// unity files find the sources (and the sources each other's headers).
const GNU_FLAGS: &[&str] = &["-std=c++20", "-fvisibility=hidden", "-DNDEBUG"];

/// What the GNU-style drivers add on an ELF host (Linux, the BSDs).
const ELF_FLAGS: &[&str] = &["-fPIC", "-fno-asynchronous-unwind-tables"];

/// The flags that come after the user's, because the macro cannot load
/// without them: objects of machine code (no LTO bitcode, which the linker
/// rustc runs cannot read) that need no runtime beyond the C library's (no
/// sanitizer runtime; no exceptions, RTTI or guarded statics, which are the
/// C++ runtime library's).
const GNU_REQUIRED: &[&str] = &[
    "-fno-lto",
    "-fno-sanitize=all",
    "-fno-exceptions",
    "-fno-rtti",
    "-fno-threadsafe-statics",
];

/// What to run, for one host and environment.
pub struct Plan {
    pub family: Family,
    /// The compiler and every option but the unit and its object.
    pub compile: Vec<String>,
    /// The archiver and its options, before the objects; none on Linux
    /// without `AR`, where the build script writes the archive itself
    /// (build/archive.rs).
    pub archive: Vec<String>,
    /// The archive's file name, as the linker looks for `gatewise_core`.
    pub archive_name: &'static str,
    /// `o`, or `obj` for MSVC's drivers.
    pub object_extension: &'static str,
    /// A C++ runtime to link: none, unless `CXXSTDLIB` names one.
    pub runtime: Option<String>,
    /// Where the compiler came from, for the message when it cannot start.
    pub compiler_source: String,
    /// The header path to set as `INCLUDE` for the compiler and archiver:
    /// MSVC's, when build.rs found it outside a Developer Command Prompt.
    #[cfg(any(windows, test))]
    pub include: Option<String>,
    /// Every variable read, for rerun-if-env-changed.
    pub watched: Vec<String>,
    /// The host's triple, for messages.
    pub host: String,
    /// The format of the objects the host can load (`host_object_format`).
    pub object_format: &'static str,
}

impl Plan {
    /// Adds to `args` the options that name the unit to compile and the
    /// object to write.
    pub fn unit_args(&self, args: &mut Vec<String>, unit: &str, object: &str) {
        args.push(String::from("-c"));
        if self.object_extension == "obj" {
            // -Tp names a C++ source in one word; a bare path that starts
            // with `/` would be read as an option.
            args.push(concat(&["-Tp", unit]));
            args.push(concat(&["-Fo", object]));
        } else {
            args.push(String::from(unit));
            args.push(String::from("-o"));
            args.push(String::from(object));
        }
    }

    /// The `cargo:rustc-link-lib` value that links the archive.
    pub fn link_lib(&self) -> String {
        if self.archive.is_empty() {
            concat(&["static", crate::archive::LINK_MODIFIERS, "=gatewise_core"])
        } else {
            String::from("static=gatewise_core")
        }
    }

    /// The archiver's command line for `objects`.
    pub fn archive_args(&self, archive: &str, objects: &[String]) -> Vec<String> {
        let mut args = Vec::new();
        for word in &self.archive {
            args.push(word.clone());
        }
        if librarian(&self.archive) {
            args.push(concat(&["-out:", archive]));
        } else {
            args.push(String::from("crs"));
            args.push(String::from(archive));
        }
        for object in objects {
            args.push(object.clone());
        }
        args
    }
}

/// Chooses the compiler, archiver and options. `CXX`, `CXXFLAGS`, `AR` and
/// `CXXSTDLIB` are each read as `lookup` reads them, for `host`. A `CXX` or `AR` that names an
/// existing file (`is_file`) is one path, spaces and all; any other value is
/// split into words (`ccache g++`). `src` is the sources' folder. `defines`
/// come after our options and before the user's flags, which can override
/// all but the required ones. Without a variable that names the compiler,
/// `attempt` picks one of `default_compilers` (0 for the first).
pub fn plan(
    host: &str,
    platform: &Platform,
    env: Env,
    is_file: &dyn Fn(&str) -> bool,
    src: &Path,
    defines: &[String],
    attempt: usize,
) -> Plan {
    let mut watched = Vec::new();
    let cxx = lookup("CXX", host, env, &mut watched);
    let flags = lookup("CXXFLAGS", host, env, &mut watched);
    let ar = lookup("AR", host, env, &mut watched);
    let stdlib = lookup("CXXSTDLIB", host, env, &mut watched);

    let os = platform.os.as_str();
    let msvc = platform.env.as_str() == "msvc";
    let mut compile: Vec<String> = Vec::new();
    let mut compiler_source = String::from(DEFAULT_SOURCE);
    if let Some((name, value)) = &cxx {
        push_tool(&mut compile, value, is_file);
        if !compile.is_empty() {
            compiler_source = concat(&["from ", name]);
        }
    }
    if compile.is_empty() {
        let defaults = default_compilers(platform);
        let last = defaults.len() - 1;
        compile.push(String::from(
            defaults[if attempt < last { attempt } else { last }],
        ));
    }
    let family = family(&compile);
    let required: &[&str] = match family {
        Family::Gnu | Family::Clang => {
            let level = if matches!(family, Family::Clang) {
                tuning::CLANG_OPT_LEVEL
            } else {
                tuning::OPT_LEVEL
            };
            compile.push(String::from(level));
            push_all(&mut compile, GNU_FLAGS);
            match os {
                // Windows objects have no position-dependent code to avoid,
                // and x64 Windows walks stacks by its unwind tables.
                "windows" => {}
                "macos" => compile.push(String::from("-fPIC")),
                // No unwind tables: nothing unwinds through the core (no C++
                // exceptions, and each host call catches its panics before
                // they reach a C++ frame), and g++ 12 compiles it in 2% fewer
                // instructions without them (clang 14: 2.6%).
                _ => push_all(&mut compile, ELF_FLAGS),
            }
            // As rustc does, so the linker does not warn of newer objects.
            if os == "macos" && env("MACOSX_DEPLOYMENT_TARGET").is_none() {
                let minimum = if platform.arch.as_str() == "aarch64" {
                    "11.0"
                } else {
                    "10.12"
                };
                compile.push(concat(&["-mmacosx-version-min=", minimum]));
            }
            GNU_REQUIRED
        }
        #[cfg(any(windows, test))]
        Family::Msvc | Family::ClangCl => crate::msvc::options(
            matches!(family, Family::ClangCl),
            platform.crt_static,
            &mut compile,
        ),
    };
    if os == "macos" {
        watched.push(String::from("MACOSX_DEPLOYMENT_TARGET"));
    }
    if msvc {
        // Set in a Developer Command Prompt, where cl.exe is on PATH.
        watched.push(String::from("VCINSTALLDIR"));
    }
    compile.push(concat(&["-I", &lossy(src)]));
    for define in defines {
        compile.push(define.clone());
    }
    if let Some((_, value)) = &flags {
        push_words(&mut compile, value);
    }
    push_all(&mut compile, required);

    let mut archive = Vec::new();
    if let Some((_, value)) = &ar {
        push_tool(&mut archive, value, is_file);
    }
    if archive.is_empty() {
        #[cfg(any(windows, test))]
        let msvc_librarian = crate::msvc::librarian(msvc, &family, &compile[0], is_file);
        #[cfg(not(any(windows, test)))]
        let msvc_librarian = None;
        match msvc_librarian {
            Some(librarian) => archive.push(librarian),
            None if os == "illumos" || os == "solaris" => archive.push(String::from("gar")),
            // Written by the build script.
            None if os == "linux" => {}
            None => archive.push(String::from("ar")),
        }
    }
    if librarian(&archive) {
        archive.push(String::from("-nologo"));
    }
    let runtime = match stdlib {
        Some((_, value)) if !value.is_empty() => Some(value),
        _ => None,
    };
    let object_extension = if matches!(family, Family::Gnu | Family::Clang) {
        "o"
    } else {
        "obj"
    };
    Plan {
        family,
        compile,
        archive,
        archive_name: if msvc {
            "gatewise_core.lib"
        } else {
            "libgatewise_core.a"
        },
        object_extension,
        runtime,
        compiler_source,
        #[cfg(any(windows, test))]
        include: None,
        watched,
        host: String::from(host),
        object_format: host_object_format(platform),
    }
}

fn push_all(options: &mut Vec<String>, flags: &[&str]) {
    for flag in flags {
        options.push(String::from(*flag));
    }
}

// MSVC's librarian and LLVM's (`lib.exe`, `llvm-lib`) take `-out:`, not `crs`.
fn librarian(archiver: &[String]) -> bool {
    if archiver.is_empty() {
        return false;
    }
    let name = file_stem(archiver[0].as_bytes());
    is_named(name, b"lib")
        || (name.len() >= 4 && matches_at(name, name.len() - 4, b"-lib", true))
        || matches_at(name, 0, b"llvm-lib", true)
}

// A tool's words: a value that names a file is one path (on Windows usually
// with spaces), any other is split at white space.
fn push_tool(words: &mut Vec<String>, value: &str, is_file: &dyn Fn(&str) -> bool) {
    if is_file(value) {
        words.push(String::from(value));
    } else {
        push_words(words, value);
    }
}
