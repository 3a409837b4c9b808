// Compiles the C++ core into a static library: the sources grouped into one
// unity file per job, all compiled at once by child processes, then archived.
// What to run is chosen by a pure function (`plan`, given the environment as
// a function) so that each compiler family's command lines can be tested.
//
// Every clean build compiles this file without optimisation, so it keeps to
// plain loops over bytes, `&str` and a few owned types (`String`,
// `Vec<String>`): each generic helper, iterator chain, string search or
// `format!` of std used here is more code that rustc generates and LLVM
// compiles before the build can start. Messages are put together with
// `concat`, and what only std can print (an `io::Error`, an exit status)
// goes through the one `push_display`.

// The text helpers are the version reader's, which the test crate's build
// script uses alone.
use crate::rustc_version::{concat, split_at_byte};
use std::fmt::{self, Write as _};
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Output, Stdio};

/// Reads one environment variable; `None` when unset.
pub type Env<'a> = &'a dyn Fn(&str) -> Option<String>;

/// The optimisation level of the core, chosen by what a real project's clean
/// build pays (bench/run's project scenario: a binary on serde, serde_json,
/// anyhow, thiserror, regex and log, cold on two cores). There every core is
/// busy with some crate, so the core's compile costs the build its CPU time.
/// With g++ 12, in instructions (callgrind): one unit compiles in 2.16 G at
/// -O0 and 2.61 G at -Og, and -Og in two units took 2.91 G. Per use, the
/// bench's mix costs 366k instructions an item at -O0 against 354k at -Og,
/// 1.15 and 1.11 times the identity macro with its lint allowance: some 4 us
/// a macro call, so a crate with fifty gated items pays 0.2 ms a check for
/// the 0.1 s of CPU every clean build of it saves, on every CI run.
const OPT_LEVEL: &str = "-O0";
/// clang 14: one unit compiles in 1.0 G instructions at -O0 and 7.2 G at -O1
/// (which is also what it makes of -Og), for a mix item of 364k instructions
/// against 351k. The same holds for clang-cl; MSVC's cl.exe, unmeasured,
/// keeps its usual -O1.
const CLANG_OPT_LEVEL: &str = "-O0";

/// The flags of the GNU-style drivers (g++, clang++, MinGW's g++) that come
/// before the user's, and before `-I` with the sources' folder, where the
/// unity files find the sources (and the sources each other's headers).
const GNU_FLAGS: &[&str] = &["-std=c++20", "-fvisibility=hidden", "-DNDEBUG"];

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

/// The symbol the Rust side calls: an archive without it in machine code
/// would make a macro crate the compiler cannot load.
pub const ENTRY_SYMBOL: &str = "gatewise_expand";

/// The host as cargo describes it to the build script, from `CARGO_CFG_*`.
/// A procedural macro runs inside the compiler, so its package is always
/// built for the host, and these describe the host even when cross-compiling.
pub struct Platform {
    /// `linux`, `windows`, `macos`, `freebsd`, ...
    pub os: String,
    /// `gnu`, `msvc`, `musl`, or empty.
    pub env: String,
    /// `x86_64`, `aarch64`, ...
    pub arch: String,
    /// Whether the C runtime is linked statically (MSVC's -MT).
    #[cfg(any(windows, test))]
    pub crt_static: bool,
}

pub fn platform(env: Env) -> Platform {
    Platform {
        os: env("CARGO_CFG_TARGET_OS").unwrap_or_default(),
        env: env("CARGO_CFG_TARGET_ENV").unwrap_or_default(),
        arch: env("CARGO_CFG_TARGET_ARCH").unwrap_or_default(),
        #[cfg(any(windows, test))]
        crt_static: {
            let features = env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
            features.split(',').any(|feature| feature == "crt-static")
        },
    }
}

/// How a compiler takes its options. MSVC's drivers make objects only a
/// Windows host loads, so elsewhere the build script is compiled without
/// them (the tests have them on every host).
// Compared with `matches!`: derived traits are more code for every build to
// compile, and the tests alone need them.
#[cfg_attr(test, derive(Debug, PartialEq))]
#[derive(Clone, Copy)]
pub enum Family {
    /// g++, and MinGW's g++.
    Gnu,
    /// clang++ with the GNU-style driver.
    Clang,
    /// cl.exe.
    #[cfg(any(windows, test))]
    Msvc,
    /// clang-cl, clang with MSVC's options.
    #[cfg(any(windows, test))]
    ClangCl,
}

impl Family {
    /// Whether this is cl.exe itself.
    pub fn is_msvc(self) -> bool {
        #[cfg(any(windows, test))]
        return matches!(self, Family::Msvc);
        #[cfg(not(any(windows, test)))]
        false
    }
}

/// The compiler's family, from the name of its program: the first word that
/// is no compiler cache (`ccache g++`), without its folder, `.exe` and
/// version (`x86_64-linux-gnu-g++-12`), unless clang is told to act as
/// clang-cl. `c++` and other names count as GNU: clang takes the same options.
/// Windows ignores the case of names (`CL.EXE` is `cl`), so neither does this.
pub fn family(compiler: &[String]) -> Family {
    #[cfg(any(windows, test))]
    for word in compiler {
        if word.as_str() == "--driver-mode=cl" {
            return Family::ClangCl;
        }
    }
    let mut program: &[u8] = b"";
    for word in compiler {
        program = file_stem(word.as_bytes());
        let cache = is_named(program, b"ccache")
            || is_named(program, b"sccache")
            || is_named(program, b"distcc")
            || is_named(program, b"icecc");
        if !cache {
            break;
        }
    }
    #[cfg(any(windows, test))]
    if is_named(program, b"cl") {
        return Family::Msvc;
    } else if contains(program, b"clang-cl", true) {
        return Family::ClangCl;
    }
    if contains(program, b"clang", true) {
        Family::Clang
    } else {
        Family::Gnu
    }
}

/// What to run, for one host and environment.
pub struct Plan {
    pub family: Family,
    /// The compiler and every option but the unit and its object.
    pub compile: Vec<String>,
    /// The archiver and its options, before the objects.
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

/// Where the compiler came from when no variable names one.
pub const DEFAULT_SOURCE: &str = "the default";

/// The compilers tried in turn when no variable names one: the host's own
/// first, then the others a C++ developer may have installed.
pub fn default_compilers(platform: &Platform) -> &'static [&'static str] {
    let os = platform.os.as_str();
    if platform.env.as_str() == "msvc" {
        &["cl.exe"]
    } else if os == "macos" || os == "ios" || os == "freebsd" || os == "openbsd" || os == "android"
    {
        &["clang++", "c++", "g++"]
    } else if os == "illumos" || os == "solaris" {
        &["g++", "c++", "clang++"]
    } else {
        &["c++", "g++", "clang++"]
    }
}

/// The object format of the host, which the linker rustc runs for the macro
/// crate takes.
pub fn host_object_format(platform: &Platform) -> &'static str {
    match platform.os.as_str() {
        "macos" | "ios" | "tvos" | "watchos" | "visionos" => "Mach-O",
        "windows" | "uefi" => "COFF",
        _ => "ELF",
    }
}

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

/// Chooses the compiler, archiver and options. `CXX`, `CXXFLAGS`, `AR` and
/// `CXXSTDLIB` are each read from the first of `VAR_<host>`, `VAR_<host with
/// underscores>`, `HOST_VAR` and `VAR` that is set, even if empty; the core is
/// built for the host, never for the target. A `CXX` or `AR` that names an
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
    // `-` is never part of a longer UTF-8 sequence, so the pieces between
    // are whole.
    let mut underscored = String::new();
    let mut rest = host;
    while let Some((piece, more)) = split_at_byte(rest, b'-') {
        underscored.push_str(piece);
        underscored.push('_');
        rest = more;
    }
    underscored.push_str(rest);
    let hosts = [host, underscored.as_str()];
    let mut watched = Vec::new();
    let mut cxx_var = String::new();
    let mut other_var = String::new();
    let cxx = lookup("CXX", hosts, env, &mut watched, &mut cxx_var);
    let flags = lookup("CXXFLAGS", hosts, env, &mut watched, &mut other_var);
    let ar = lookup("AR", hosts, env, &mut watched, &mut other_var);
    let stdlib = lookup("CXXSTDLIB", hosts, env, &mut watched, &mut other_var);

    let os = platform.os.as_str();
    let msvc = platform.env.as_str() == "msvc";
    let mut compile: Vec<String> = Vec::new();
    if let Some(value) = &cxx {
        push_tool(&mut compile, value, is_file);
    }
    let compiler_source = if compile.is_empty() {
        let defaults = default_compilers(platform);
        let last = defaults.len() - 1;
        compile.push(String::from(
            defaults[if attempt < last { attempt } else { last }],
        ));
        String::from(DEFAULT_SOURCE)
    } else {
        concat(&["from ", &cxx_var])
    };
    let family = family(&compile);
    let required: &[&str] = match family {
        Family::Gnu | Family::Clang => {
            let level = if matches!(family, Family::Clang) {
                CLANG_OPT_LEVEL
            } else {
                OPT_LEVEL
            };
            compile.push(String::from(level));
            push_all(&mut compile, GNU_FLAGS);
            if os != "windows" {
                compile.push(String::from("-fPIC"));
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
    compile.push(concat(&["-I", &src.to_string_lossy()]));
    for define in defines {
        compile.push(define.clone());
    }
    if let Some(value) = &flags {
        push_words(&mut compile, value);
    }
    push_all(&mut compile, required);

    let mut archive = Vec::new();
    if let Some(value) = &ar {
        push_tool(&mut archive, value, is_file);
    }
    if archive.is_empty() {
        #[cfg(any(windows, test))]
        let msvc_librarian = crate::msvc::librarian(msvc, family, &compile[0], is_file);
        #[cfg(not(any(windows, test)))]
        let msvc_librarian = None;
        archive.push(match msvc_librarian {
            Some(librarian) => librarian,
            None if os == "illumos" || os == "solaris" => String::from("gar"),
            None => String::from("ar"),
        });
    }
    if librarian(&archive) {
        archive.push(String::from("-nologo"));
    }
    let runtime = match stdlib {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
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
        object_extension: if matches!(family, Family::Gnu | Family::Clang) {
            "o"
        } else {
            "obj"
        },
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

// The first of `VAR_<host>`, `VAR_<host with underscores>`, `HOST_VAR` and
// `VAR` that is set, its name put in `found_in`; each is added to `watched`.
fn lookup(
    var: &str,
    hosts: [&str; 2],
    env: Env,
    watched: &mut Vec<String>,
    found_in: &mut String,
) -> Option<String> {
    let first = watched.len();
    watched.push(concat(&[var, "_", hosts[0]]));
    watched.push(concat(&[var, "_", hosts[1]]));
    watched.push(concat(&["HOST_", var]));
    watched.push(String::from(var));
    for name in &watched[first..first + 4] {
        if let Some(value) = env(name) {
            found_in.push_str(name);
            return Some(value);
        }
    }
    None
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

// Adds the words of a variable, split at ASCII white space.
fn push_words(words: &mut Vec<String>, text: &str) {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut i = 0;
    // White space is ASCII, so the words between are whole UTF-8.
    while i <= bytes.len() {
        if i == bytes.len() || bytes[i].is_ascii_whitespace() {
            if i > start {
                words.push(String::from(&text[start..i]));
            }
            start = i + 1;
        }
        i += 1;
    }
}

// A program's name without its folder and `.exe`.
fn file_stem(path: &[u8]) -> &[u8] {
    let mut start = 0;
    let mut i = 0;
    while i < path.len() {
        if path[i] == b'/' || path[i] == b'\\' {
            start = i + 1;
        }
        i += 1;
    }
    let mut end = path.len();
    if end - start > 4 && matches_at(path, end - 4, b".exe", true) {
        end -= 4;
    }
    &path[start..end]
}

// Whether `name` is `lower`, ignoring the case of ASCII letters.
fn is_named(name: &[u8], lower: &[u8]) -> bool {
    name.len() == lower.len() && matches_at(name, 0, lower, true)
}

// Whether `part` is at `at` in `bytes`; with `fold`, ignoring the case of
// ASCII letters in `bytes` (`part` is then lower case).
fn matches_at(bytes: &[u8], at: usize, part: &[u8], fold: bool) -> bool {
    if at + part.len() > bytes.len() {
        return false;
    }
    let mut i = 0;
    while i < part.len() {
        let mut byte = bytes[at + i];
        if fold && byte.is_ascii_uppercase() {
            byte += b'a' - b'A';
        }
        if byte != part[i] {
            return false;
        }
        i += 1;
    }
    true
}

fn starts(bytes: &[u8], part: &[u8]) -> bool {
    matches_at(bytes, 0, part, false)
}

// Whether `part` occurs in `bytes`.
fn contains(bytes: &[u8], part: &[u8], fold: bool) -> bool {
    let mut i = 0;
    while !part.is_empty() && i + part.len() <= bytes.len() {
        if matches_at(bytes, i, part, fold) {
            return true;
        }
        i += 1;
    }
    false
}

/// Adds what `value` displays (an error, an exit status, a number) to `text`.
pub fn push_display(text: &mut String, value: &dyn fmt::Display) {
    // Writing to a `String` cannot fail.
    let _ = write!(text, "{}", value);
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
pub fn check_object(path: &str, bytes: &[u8], plan: &Plan) -> Result<bool, String> {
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
        Some(format) if format != plan.object_format => {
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
        _ => {}
    }
    Ok(contains(bytes, ENTRY_SYMBOL.as_bytes(), false))
}

fn undefined_entry() -> String {
    concat(&[
        "the compiled core does not define `",
        ENTRY_SYMBOL,
        "`, so the macros could not be loaded by the compiler: check the flags in CXXFLAGS",
    ])
}

/// `check_object` for each object, and that one of them defines the entry
/// symbol, as `Build::run` checks them.
#[cfg(test)]
pub fn check_objects(objects: &[(PathBuf, Vec<u8>)], plan: &Plan) -> Result<(), String> {
    let mut defined = false;
    for (path, bytes) in objects {
        defined |= check_object(&path.to_string_lossy(), bytes, plan)?;
    }
    if defined {
        Ok(())
    } else {
        Err(undefined_entry())
    }
}

/// The translation units `src/*/*.cpp`, relative to `src` (`expr/expr.cpp`)
/// and sorted, so that the units are the same on every machine; and what the
/// build reads under `src`, for `rerun-if-changed`. Source names that are not
/// UTF-8, or that could not be written into an `#include` line, are skipped.
/// Watched are each folder that holds no Rust (so that a file added to it
/// counts too), and in those that do (`lib`, `bridge`) each C++ file and
/// list, so that an edit of the Rust beside them does not compile the core
/// again.
pub fn scan(src: &Path) -> (Vec<String>, Vec<String>) {
    let mut sources = Vec::new();
    let mut watched = Vec::new();
    let folders = match fs::read_dir(src) {
        Ok(folders) => folders,
        Err(e) => {
            let mut message = concat(&["cannot list ", &src.to_string_lossy(), ": "]);
            push_display(&mut message, &e);
            fail(&message)
        }
    };
    for folder in folders {
        // Anything that cannot be listed is no folder of sources.
        let folder = match folder {
            Ok(folder) => folder,
            Err(_) => continue,
        };
        let path = folder.path();
        let files = match fs::read_dir(path.as_path()) {
            Ok(files) => files,
            Err(_) => continue,
        };
        let folder_name = folder.file_name();
        let first = watched.len();
        let mut rust = false;
        for file in files {
            let file = match file {
                Ok(file) => file,
                Err(_) => continue,
            };
            let shown = String::from(file.path().to_string_lossy());
            if ends(&shown, ".rs") {
                rust = true;
            } else if ends(&shown, ".cpp") || ends(&shown, ".h") || ends(&shown, ".def") {
                watched.push(shown);
            }
            let file_name = file.file_name();
            if let (Some(folder), Some(file)) = (folder_name.to_str(), file_name.to_str()) {
                let name = concat(&[folder, "/", file]);
                if ends(file, ".cpp") && includable(&name) {
                    sources.push(name);
                }
            }
        }
        if !rust {
            watched.truncate(first);
            watched.push(String::from(path.to_string_lossy()));
        }
    }
    // An insertion sort: a dozen names, and far less code than the slice sorts.
    let mut i = 1;
    while i < sources.len() {
        let mut j = i;
        while j > 0 && after(sources[j - 1].as_bytes(), sources[j].as_bytes()) {
            sources.swap(j - 1, j);
            j -= 1;
        }
        i += 1;
    }
    (sources, watched)
}

#[cfg(test)]
pub fn sources(src: &Path) -> Vec<String> {
    scan(src).0
}

#[cfg(test)]
pub fn watched(src: &Path) -> Vec<String> {
    scan(src).1
}

fn ends(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len()
        && matches_at(
            text.as_bytes(),
            text.len() - suffix.len(),
            suffix.as_bytes(),
            false,
        )
}

// Whether `a` sorts after `b`, byte by byte.
fn after(a: &[u8], b: &[u8]) -> bool {
    let mut i = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            return a[i] > b[i];
        }
        i += 1;
    }
    a.len() > b.len()
}

fn includable(name: &str) -> bool {
    for &byte in name.as_bytes() {
        if byte == b'"' || byte == b'\\' || byte < b' ' {
            return false;
        }
    }
    true
}

/// How many units to compile at once: cargo's -j (`num_jobs`, from
/// NUM_JOBS, so that `cargo build -j1` compiles a single unit; without it,
/// the machine's cores), but never more than `MAX_UNITS`.
pub fn unit_count(num_jobs: Option<&str>) -> usize {
    let mut jobs = 0;
    if let Some(text) = num_jobs {
        for &byte in text.as_bytes() {
            if !byte.is_ascii_digit() || jobs > MAX_UNITS {
                break;
            }
            jobs = jobs * 10 + (byte - b'0') as usize;
        }
    }
    if jobs == 0 {
        jobs = match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        };
    }
    if jobs < MAX_UNITS {
        jobs
    } else {
        MAX_UNITS
    }
}

/// Each unit parses the headers again, and cargo counts the build script as
/// one job however many compilers it starts: in a project's build, where
/// other crates hold the other cores, a second unit is only more CPU. With
/// g++ 12 at -O0, one unit compiles the core in 2.16 G instructions, two in
/// 2.63 G; with clang 14, 1.0 G against 1.2 G. So one unit, with every
/// compiler, though a build of gatewise alone on an idle machine would end
/// sooner with two.
pub const MAX_UNITS: usize = 1;

/// The text of each unity file: `count` units, but at most one per source;
/// the sources in order, spread so that the units hold about as many bytes
/// each (`sizes`, one per source), since the compile time of a source
/// follows its size. A unit parses the standard headers once for all its
/// sources; the sources therefore must not clash when included together
/// (names in anonymous namespaces). A unit names its sources relative to
/// `-Isrc`, so its text is the same in every target folder and a compiler
/// cache finds it again; and it includes them only under a C++20 compiler,
/// so an older standard gives one error, not hundreds.
pub fn units(sources: &[String], sizes: &[u64], count: usize) -> Vec<String> {
    let mut jobs = if count < sources.len() {
        count
    } else {
        sources.len()
    };
    if jobs == 0 {
        jobs = 1;
    }
    let mut total = 0;
    let mut i = 0;
    while i < sources.len() {
        total += size(sizes, i);
        i += 1;
    }
    let mut units = Vec::new();
    let mut text = String::new();
    let mut before = 0;
    let mut last = u64::MAX;
    i = 0;
    while i < sources.len() {
        let size = size(sizes, i);
        // The unit whose share of the bytes holds the middle of this source.
        let unit = (2 * before + size) * jobs as u64 / (2 * total);
        if unit != last {
            if i > 0 {
                text.push_str(UNIT_END);
                units.push(text);
                text = String::new();
            }
            text.push_str(UNIT_START);
            last = unit;
        }
        text.push_str("#include \"");
        text.push_str(&sources[i]);
        text.push_str("\"\n");
        before += size;
        i += 1;
    }
    if !sources.is_empty() {
        text.push_str(UNIT_END);
        units.push(text);
    }
    units
}

// The size of source `i`, at least 1 byte.
fn size(sizes: &[u64], i: usize) -> u64 {
    if i < sizes.len() && sizes[i] > 0 {
        sizes[i]
    } else {
        1
    }
}

const UNIT_START: &str = "#include \"base/standard.h\"\n#ifdef GATEWISE_CXX20\n";
const UNIT_END: &str = "#endif\n";

/// Why a build failed: the compiler could not be started at all, so another
/// may be tried, or anything else, said in full.
pub enum Failure {
    Unstarted(io::Error),
    Failed(String),
}

pub struct Build<'a> {
    /// Where the units go, each in a folder of its own with its object. A
    /// compiler runs in its unit's folder and is given the names alone, so
    /// that nothing in a compile depends on the target folder and a compiler
    /// cache such as ccache finds it again from any other.
    pub dir: PathBuf,
    pub plan: &'a Plan,
}

impl Build<'_> {
    /// Writes `units` as `<N>/unit.cpp`, compiles them all at once, one child
    /// process each, checks the objects, and archives them as `archive`.
    pub fn run(&self, units: &[String], archive: &Path) -> Result<(), Failure> {
        let plan = self.plan;
        // Made on the first build; a failure to make it shows in the writes.
        let _ = fs::create_dir(self.dir.as_path());
        let mut objects = Vec::new();
        let mut shown = Vec::new();
        let mut children: Vec<Child> = Vec::new();
        let mut number = 0;
        while number < units.len() {
            // Each unit is `unit.cpp` in a folder of its own, so that an error
            // every unit meets (an older standard, a bad flag) reads the same
            // from each and is shown once.
            let mut name = String::new();
            push_display(&mut name, &number);
            let folder = self.dir.join(name.as_str());
            let _ = fs::create_dir(folder.as_path());
            // Numbered all the same: an archive keeps one member of a name.
            let object = concat(&["unit", &name, ".", plan.object_extension]);
            if let Err(e) = fs::write(folder.join("unit.cpp").as_path(), units[number].as_bytes()) {
                let mut message = concat(&["cannot write ", &folder.to_string_lossy(), ": "]);
                push_display(&mut message, &e);
                fail(&message);
            }
            let mut words = Vec::new();
            plan.unit_args(&mut words, "unit.cpp", &object);
            let mut command = command(&plan.compile, &words, &folder, plan);
            // Diagnostics go to stderr; cargo reads our stdout for its own lines.
            // MSVC's drivers print the source's name on stdout.
            command
                .stdin(Stdio::null())
                .stdout(Stdio::piped())
                .stderr(Stdio::piped());
            objects.push(String::from(folder.join(object.as_str()).to_string_lossy()));
            // A compiler that cannot be started is said once.
            match command.spawn() {
                Ok(child) => children.push(child),
                Err(e) => return Err(Failure::Unstarted(e)),
            }
            let mut text = String::new();
            push_shown(&mut text, &plan.compile, &words);
            shown.push(text);
            number += 1;
        }

        // Output is shown only for a failure: a successful build prints nothing.
        // A compiler that fills its pipe while an earlier one is read waits for
        // its turn, which takes more output than a unit ever prints.
        let mut failures = String::new();
        let mut seen: Vec<String> = Vec::new();
        let mut same = 0;
        number = 0;
        while !children.is_empty() {
            let output = children.remove(0).wait_with_output();
            number += 1;
            if let Ok(done) = &output {
                if !done.status.success() {
                    let stderr = String::from(String::from_utf8_lossy(&done.stderr));
                    if holds(&seen, &stderr) {
                        same += 1;
                        continue;
                    }
                    seen.push(stderr);
                }
            }
            report(&mut failures, &shown[number - 1], &output);
        }
        if same > 0 {
            failures.push_str("\n\n(");
            push_display(&mut failures, &same);
            failures.push_str(" more units failed with the same output)");
        }
        if !failures.is_empty() {
            return Err(Failure::Failed(failures));
        }
        let mut defined = false;
        for object in &objects {
            let bytes = match fs::read(Path::new(object)) {
                Ok(bytes) => bytes,
                Err(e) => {
                    let mut message = concat(&["cannot read ", object, ": "]);
                    push_display(&mut message, &e);
                    return Err(Failure::Failed(message));
                }
            };
            match check_object(object, &bytes, plan) {
                Ok(entry) => defined |= entry,
                Err(message) => return Err(Failure::Failed(message)),
            }
        }
        if !defined {
            return Err(Failure::Failed(undefined_entry()));
        }
        // `ar` adds to an existing archive: start afresh so no stale object stays.
        let _ = fs::remove_file(archive);
        let args = plan.archive_args(&archive.to_string_lossy(), &objects);
        let output = command(&args, &[], &self.dir, plan).output();
        let mut shown = String::new();
        push_shown(&mut shown, &args, &[]);
        report(&mut failures, &shown, &output);
        if failures.is_empty() {
            Ok(())
        } else {
            Err(Failure::Failed(failures))
        }
    }

    /// What to say when the compiler could not be started; `tried` are the
    /// default compilers tried before it, which could not be started either.
    pub fn unstarted_compiler(&self, error: &io::Error, tried: &[String]) -> String {
        let plan = self.plan;
        let fix = if plan.family.is_msvc() {
            "install Visual Studio's C++ build tools and run cargo from a Developer Command Prompt, \
             or set CXX to a C++20 compiler"
        } else {
            "install g++ or clang++, or set CXX to a C++20 compiler"
        };
        let mut text = String::from("gatewise needs a C++20 compiler to build its core, and ");
        if !tried.is_empty() {
            text.push_str("none of ");
        }
        let count = tried.len() + 1;
        let mut i = 0;
        while i < count {
            text.push_str(separator(i, count));
            text.push('`');
            text.push_str(if i < tried.len() {
                &tried[i]
            } else {
                &plan.compile[0]
            });
            text.push('`');
            i += 1;
        }
        text.push_str(" (");
        text.push_str(&plan.compiler_source);
        text.push_str("; looked for in ");
        i = 0;
        while i < 4 {
            text.push_str(separator(i, 4));
            text.push_str(&plan.watched[i]);
            i += 1;
        }
        text.push_str(if tried.is_empty() {
            ") could not be started: "
        } else {
            ") could be started: "
        });
        push_display(&mut text, error);
        text.push_str(".\nTo fix this, ");
        text.push_str(fix);
        text.push('.');
        text
    }
}

// Whether `texts` holds `text`.
fn holds(texts: &[String], text: &str) -> bool {
    for held in texts {
        if held.as_str() == text {
            return true;
        }
    }
    false
}

// What comes before item `i` of a list of `count`: `a`, `a and b`, `a, b and c`.
fn separator(i: usize, count: usize) -> &'static str {
    if i == 0 {
        ""
    } else if i + 1 == count {
        " and "
    } else {
        ", "
    }
}

/// Adds to `failures` what went wrong with the command `shown` (as
/// `push_shown` shows it), if anything: that it could not run, or its exit
/// status and what it printed.
pub fn report(failures: &mut String, shown: &str, output: &io::Result<Output>) {
    if let Ok(output) = output {
        if output.status.success() {
            return;
        }
    }
    if !failures.is_empty() {
        failures.push_str("\n\n");
    }
    match output {
        Ok(output) => {
            failures.push_str(shown);
            failures.push_str(" failed (");
            push_display(failures, &output.status);
            failures.push_str("):");
            push_output(failures, &output.stdout);
            push_output(failures, &output.stderr);
        }
        Err(e) => {
            failures.push_str("cannot run ");
            failures.push_str(shown);
            failures.push_str(": ");
            push_display(failures, e);
        }
    }
}

/// The command `words` followed by `more`, as a shell would show it, quoted
/// in backticks.
pub fn push_shown(text: &mut String, words: &[String], more: &[String]) {
    text.push('`');
    let mut first = true;
    for word in words {
        if !first {
            text.push(' ');
        }
        text.push_str(word);
        first = false;
    }
    for word in more {
        text.push(' ');
        text.push_str(word);
    }
    text.push('`');
}

// What a tool printed on one stream, on a line of its own, without the
// white space it ends with.
fn push_output(failures: &mut String, stream: &[u8]) {
    let mut end = stream.len();
    while end > 0 && stream[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    if end > 0 {
        failures.push('\n');
        failures.push_str(&String::from_utf8_lossy(&stream[0..end]));
    }
}

// The command `words` followed by `more`, run in `dir` with the plan's
// variables.
fn command(words: &[String], more: &[String], dir: &Path, plan: &Plan) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]).args(more).current_dir(dir);
    #[cfg(any(windows, test))]
    if let Some(include) = &plan.include {
        command.env("INCLUDE", include);
    }
    // Only MSVC's tools are given variables.
    #[cfg(not(any(windows, test)))]
    let _ = plan;
    command
}

/// Ends the build script with `message`, for what no build can get past.
pub fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}
