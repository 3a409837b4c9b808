// Compiles the C++ core into a static library: the sources grouped into one
// unity file per job, all compiled at once by child processes, then archived.
// What to run is chosen by a pure function (`plan`, given the environment as
// a function) so that each compiler family's command lines can be tested.
//
// Every clean build compiles this file without optimisation, so it keeps to
// plain loops over bytes and `&str`: each generic helper, iterator chain or
// string search of std used here is more code that rustc generates and LLVM
// compiles before the build can start.

use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output, Stdio};

/// Reads one environment variable; `None` when unset.
pub type Env<'a> = &'a dyn Fn(&str) -> Option<String>;

/// The optimisation level of the core: what a cold build spends compiling it
/// against what each macro call then costs, picked by measuring both. With
/// g++, -Og compiles in 60% of the time of -O1 and 40% of -O2, while a macro
/// call costs within 1% of the instructions of either (the cost is in the
/// compiler's token calls, not in the core). -O0 would save some 0.05 s of a
/// cold build on two cores, but cost 4 to 5% more instructions a use, which
/// every check of a user's crate pays again, not only a clean build.
const OPT_LEVEL: &str = "-Og";
/// clang reads -Og as -O1, which compiles the core in five times the time of
/// -O0, for 5% more instructions a macro call at -O0: a user would need some
/// hundred thousand macro calls to win back the compile. The same holds for
/// clang-cl; MSVC's cl.exe, unmeasured, keeps its usual -O1.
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
pub fn family(compiler: &[String]) -> Family {
    let mut program = String::new();
    #[cfg(any(windows, test))]
    for word in compiler {
        if word == "--driver-mode=cl" {
            return Family::ClangCl;
        }
    }
    for word in compiler {
        // Windows ignores the case of names: `CL.EXE` is `cl`.
        program = file_stem(word).to_ascii_lowercase();
        if program != "ccache" && program != "sccache" && program != "distcc" && program != "icecc"
        {
            break;
        }
    }
    #[cfg(any(windows, test))]
    if program == "cl" {
        return Family::Msvc;
    } else if contains(&program, "clang-cl") {
        return Family::ClangCl;
    }
    if contains(&program, "clang") {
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
    /// Variables to set for the compiler and archiver (MSVC's `INCLUDE`).
    pub env: Vec<(String, String)>,
    /// Every variable read, for rerun-if-env-changed.
    pub watched: Vec<String>,
    /// The host's triple, for messages.
    pub host: String,
    /// The format of the objects the host can load (`host_object_format`).
    pub object_format: &'static str,
}

impl Plan {
    /// The options that name the unit to compile and the object to write.
    pub fn unit_args(&self, unit: &Path, object: &Path) -> Vec<String> {
        let unit = unit.display().to_string();
        let object = object.display().to_string();
        if self.object_extension == "obj" {
            // -Tp names a C++ source in one word; a bare path that starts
            // with `/` would be read as an option.
            vec![
                "-c".to_string(),
                format!("-Tp{}", unit),
                format!("-Fo{}", object),
            ]
        } else {
            vec!["-c".to_string(), unit, "-o".to_string(), object]
        }
    }

    /// The archiver's command line for `objects`.
    pub fn archive_args(&self, archive: &Path, objects: &[PathBuf]) -> Vec<String> {
        let mut args = self.archive.clone();
        if librarian(&self.archive) {
            args.push(format!("-out:{}", archive.display()));
        } else {
            args.push("crs".to_string());
            args.push(archive.display().to_string());
        }
        for object in objects {
            args.push(object.display().to_string());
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
    if platform.env == "msvc" {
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
    let magic = |bytes: &[u8]| object.starts_with(bytes);
    if magic(b"\x7fELF") {
        Some("ELF")
    } else if magic(b"\xfe\xed\xfa\xce")
        || magic(b"\xfe\xed\xfa\xcf")
        || magic(b"\xce\xfa\xed\xfe")
        || magic(b"\xcf\xfa\xed\xfe")
    {
        Some("Mach-O")
    } else if magic(b"\x64\x86") || magic(b"\x4c\x01") || magic(b"\x64\xaa") || magic(b"\xc4\x01") {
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
    defines: Vec<String>,
    attempt: usize,
) -> Plan {
    let mut underscored = String::with_capacity(host.len());
    for c in host.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    let hosts = [host, &underscored];
    let mut watched = Vec::with_capacity(20);
    let cxx = lookup("CXX", hosts, env, &mut watched);
    let flags = lookup("CXXFLAGS", hosts, env, &mut watched);
    let ar = lookup("AR", hosts, env, &mut watched);
    let stdlib = lookup("CXXSTDLIB", hosts, env, &mut watched);

    let os = platform.os.as_str();
    let msvc = platform.env == "msvc";
    let chosen = match &cxx {
        Some((value, _)) => tool_words(value, is_file),
        None => Vec::new(),
    };
    let (mut compiler, compiler_source) = match cxx {
        Some((_, var)) if !chosen.is_empty() => (chosen, format!("from {}", var)),
        _ => {
            let defaults = default_compilers(platform);
            let default = defaults[attempt.min(defaults.len() - 1)];
            (vec![default.to_string()], DEFAULT_SOURCE.to_string())
        }
    };
    let family = family(&compiler);
    let mut options: Vec<String> = Vec::with_capacity(24);
    let required: &[&str] = match family {
        Family::Gnu | Family::Clang => {
            options.push(
                if matches!(family, Family::Clang) {
                    CLANG_OPT_LEVEL
                } else {
                    OPT_LEVEL
                }
                .to_string(),
            );
            push_all(&mut options, GNU_FLAGS);
            if os != "windows" {
                options.push("-fPIC".to_string());
            }
            // As rustc does, so the linker does not warn of newer objects.
            if os == "macos" && env("MACOSX_DEPLOYMENT_TARGET").is_none() {
                let minimum = if platform.arch == "aarch64" {
                    "11.0"
                } else {
                    "10.12"
                };
                options.push(format!("-mmacosx-version-min={}", minimum));
            }
            GNU_REQUIRED
        }
        #[cfg(any(windows, test))]
        Family::Msvc | Family::ClangCl => crate::msvc::options(
            matches!(family, Family::ClangCl),
            platform.crt_static,
            &mut options,
        ),
    };
    if os == "macos" {
        watched.push("MACOSX_DEPLOYMENT_TARGET".to_string());
    }
    if msvc {
        // Set in a Developer Command Prompt, where cl.exe is on PATH.
        watched.push("VCINSTALLDIR".to_string());
    }
    options.push(format!("-I{}", src.display()));
    for define in defines {
        options.push(define);
    }
    if let Some((value, _)) = flags {
        options.append(&mut words(&value));
    }
    push_all(&mut options, required);
    compiler.append(&mut options);

    let chosen = match &ar {
        Some((value, _)) => tool_words(value, is_file),
        None => Vec::new(),
    };
    let archive = match chosen.is_empty() {
        false => chosen,
        true => {
            #[cfg(any(windows, test))]
            let msvc_librarian = crate::msvc::librarian(msvc, family, &compiler[0], is_file);
            #[cfg(not(any(windows, test)))]
            let msvc_librarian = None;
            let default = if let Some(librarian) = msvc_librarian {
                librarian
            } else if os == "illumos" || os == "solaris" {
                "gar".to_string()
            } else {
                "ar".to_string()
            };
            vec![default]
        }
    };
    let mut archive = archive;
    if librarian(&archive) {
        archive.push("-nologo".to_string());
    }
    let runtime = match stdlib {
        Some((value, _)) if !value.is_empty() => Some(value),
        _ => None,
    };
    Plan {
        family,
        compile: compiler,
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
        env: Vec::new(),
        watched,
        host: host.to_string(),
        object_format: host_object_format(platform),
    }
}

fn push_all(options: &mut Vec<String>, flags: &[&str]) {
    for flag in flags {
        options.push(flag.to_string());
    }
}

// The first of `VAR_<host>`, `VAR_<host with underscores>`, `HOST_VAR` and
// `VAR` that is set, with its name; each is added to `watched`.
fn lookup(
    var: &str,
    hosts: [&str; 2],
    env: Env,
    watched: &mut Vec<String>,
) -> Option<(String, String)> {
    let first = watched.len();
    watched.push(format!("{}_{}", var, hosts[0]));
    watched.push(format!("{}_{}", var, hosts[1]));
    watched.push(format!("HOST_{}", var));
    watched.push(var.to_string());
    for name in &watched[first..] {
        if let Some(value) = env(name) {
            return Some((value, name.clone()));
        }
    }
    None
}

// MSVC's librarian and LLVM's (`lib.exe`, `llvm-lib`) take `-out:`, not `crs`.
fn librarian(archiver: &[String]) -> bool {
    match archiver.first() {
        Some(program) => {
            let name = file_stem(program).to_ascii_lowercase();
            name == "lib" || name.ends_with("-lib") || name.starts_with("llvm-lib")
        }
        None => false,
    }
}

// A tool's words: a value that names a file is one path (on Windows usually
// with spaces), any other is split at white space.
fn tool_words(value: &str, is_file: &dyn Fn(&str) -> bool) -> Vec<String> {
    if is_file(value) {
        vec![value.to_string()]
    } else {
        words(value)
    }
}

// The words of a variable, split at ASCII white space.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut start = 0;
    for (i, byte) in text.bytes().enumerate() {
        if byte.is_ascii_whitespace() {
            if i > start {
                words.push(text[start..i].to_string());
            }
            start = i + 1;
        }
    }
    if text.len() > start {
        words.push(text[start..].to_string());
    }
    words
}

// A program's name without its folder and `.exe`.
fn file_stem(path: &str) -> &str {
    let mut start = 0;
    for (i, byte) in path.bytes().enumerate() {
        if byte == b'/' || byte == b'\\' {
            start = i + 1;
        }
    }
    let name = &path[start..];
    let b = name.as_bytes();
    let n = b.len();
    // `| 0x20` folds ASCII letters to lower case.
    if n > 4
        && b[n - 4] == b'.'
        && b[n - 3] | 0x20 == b'e'
        && b[n - 2] | 0x20 == b'x'
        && b[n - 1] | 0x20 == b'e'
    {
        &name[..n - 4]
    } else {
        name
    }
}

fn contains(text: &str, part: &str) -> bool {
    text.len() >= part.len() && find(text.as_bytes(), part.as_bytes()).is_some()
}

// Where `part` first occurs in `bytes`.
fn find(bytes: &[u8], part: &[u8]) -> Option<usize> {
    if part.is_empty() || bytes.len() < part.len() {
        return None;
    }
    let first = part[0];
    let mut i = 0;
    while i + part.len() <= bytes.len() {
        if bytes[i] == first && &bytes[i..i + part.len()] == part {
            return Some(i);
        }
        i += 1;
    }
    None
}

/// Why an object holds no machine code the linker can use, if it does not:
/// LLVM bitcode, GCC's LTO bytecode alone (a "slim" object), or MSVC's
/// link-time code generation. Such flags reach the compiler with the user's
/// CXXFLAGS, and the build must fail rather than yield a macro crate that
/// the compiler cannot load.
pub fn no_machine_code(object: &[u8]) -> Option<&'static str> {
    if object.starts_with(b"BC\xC0\xDE") || object.starts_with(b"\xDE\xC0\x17\x0B") {
        Some("LLVM bitcode for link-time optimisation")
    } else if object.starts_with(b"\0\0\xFF\xFF") {
        Some("MSVC's intermediate code for link-time code generation")
    } else if find(object, b"__gnu_lto_slim").is_some() {
        Some("GCC's bytecode for link-time optimisation")
    } else {
        None
    }
}

/// Checks that the objects are machine code in the host's format and that
/// one of them defines the entry symbol; says what to change when not.
pub fn check_objects(objects: &[(PathBuf, Vec<u8>)], plan: &Plan) -> Result<(), String> {
    let mut defined = false;
    for (path, bytes) in objects {
        if let Some(what) = no_machine_code(bytes) {
            return Err(format!(
                "{} holds {}, not machine code, so the macros could not be loaded by the compiler: \
                 remove the LTO flags (such as -flto or -GL) from CXXFLAGS for gatewise",
                path.display(),
                what
            ));
        }
        match object_format(bytes) {
            Some(format) if format != plan.object_format => {
                return Err(format!(
                    "`{}` ({}) made {} objects, but this host, {}, loads macros from {} ones: it \
                     compiles for another platform. The macros run inside the compiler, so gatewise \
                     is built for the host even when cross-compiling: set HOST_CXX or CXX_{} to a \
                     C++ compiler for {}",
                    plan.compile[0],
                    plan.compiler_source,
                    format,
                    plan.host,
                    plan.object_format,
                    plan.host,
                    plan.host
                ))
            }
            _ => {}
        }
        defined |= find(bytes, ENTRY_SYMBOL.as_bytes()).is_some();
    }
    if defined {
        Ok(())
    } else {
        Err(format!(
            "the compiled core does not define `{}`, so the macros could not be loaded by the \
             compiler: check the flags in CXXFLAGS",
            ENTRY_SYMBOL
        ))
    }
}

/// The translation units `src/*/*.cpp`, relative to `src` (`expr/expr.cpp`)
/// and sorted, so that the units are the same on every machine. Names that
/// are not UTF-8, or that could not be written into an `#include` line, are
/// skipped.
pub fn sources(src: &Path) -> Vec<String> {
    let mut found = Vec::new();
    let folders = match fs::read_dir(src) {
        Ok(folders) => folders,
        Err(e) => fail(&format!("cannot list {}: {}", src.display(), e)),
    };
    for folder in folders {
        // Anything that cannot be listed is no folder of sources.
        let folder = match folder {
            Ok(folder) => folder,
            Err(_) => continue,
        };
        let files = match fs::read_dir(folder.path()) {
            Ok(files) => files,
            Err(_) => continue,
        };
        for file in files {
            let file = match file {
                Ok(file) => file,
                Err(_) => continue,
            };
            let (folder, file) = (folder.file_name(), file.file_name());
            if let (Some(folder), Some(file)) = (folder.to_str(), file.to_str()) {
                let name = format!("{}/{}", folder, file);
                if file.ends_with(".cpp") && includable(&name) {
                    found.push(name);
                }
            }
        }
    }
    // An insertion sort: a dozen names, and far less code than the slice sorts.
    for i in 1..found.len() {
        let mut j = i;
        while j > 0 && found[j - 1] > found[j] {
            found.swap(j - 1, j);
            j -= 1;
        }
    }
    found
}

/// What the build reads under `src`, for `rerun-if-changed`: each folder
/// that holds no Rust (so that a file added to it counts too), and in those
/// that do (`lib`, `bridge`) each C++ file and list, so that an edit of the
/// Rust beside them does not compile the core again.
pub fn watched(src: &Path) -> Vec<String> {
    let mut watched = Vec::new();
    let folders = match fs::read_dir(src) {
        Ok(folders) => folders,
        Err(_) => return watched,
    };
    for folder in folders {
        let folder = match folder {
            Ok(folder) => folder.path(),
            Err(_) => continue,
        };
        let files = match fs::read_dir(&folder) {
            Ok(files) => files,
            Err(_) => continue,
        };
        let first = watched.len();
        let mut rust = false;
        for file in files {
            let file = match file {
                Ok(file) => file.path(),
                Err(_) => continue,
            };
            let name = file.to_string_lossy();
            if name.ends_with(".rs") {
                rust = true;
            } else if name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".def") {
                watched.push(name.into_owned());
            }
        }
        if !rust {
            watched.truncate(first);
            watched.push(folder.to_string_lossy().into_owned());
        }
    }
    watched
}

fn includable(name: &str) -> bool {
    for byte in name.bytes() {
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
    for byte in num_jobs.unwrap_or("").bytes() {
        if !byte.is_ascii_digit() || jobs > MAX_UNITS {
            break;
        }
        jobs = jobs * 10 + usize::from(byte - b'0');
    }
    if jobs == 0 {
        jobs = match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        };
    }
    jobs.min(MAX_UNITS)
}

/// Each unit parses the standard headers again, so past two the CPU time
/// grows faster than the wall time shrinks: with g++ 12, two units compiled
/// the core in 55 to 80% of one's wall time for 1.2 to 1.3 times its CPU,
/// four in 45 to 60% for 1.7 times. Cargo runs the build script while other
/// crates compile, and it holds one job token, so more compilers only take
/// their cores.
pub const MAX_UNITS: usize = 2;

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
    let jobs = count.min(sources.len()).max(1) as u64;
    let mut total = 0;
    for i in 0..sources.len() {
        total += sizes.get(i).copied().unwrap_or(1).max(1);
    }
    let mut units: Vec<String> = Vec::new();
    let mut before = 0;
    let mut last = u64::MAX;
    for (i, source) in sources.iter().enumerate() {
        let size = sizes.get(i).copied().unwrap_or(1).max(1);
        // The unit whose share of the bytes holds the middle of this source.
        let unit = (2 * before + size) * jobs / (2 * total);
        if unit != last {
            if let Some(text) = units.last_mut() {
                text.push_str(UNIT_END);
            }
            units.push(UNIT_START.to_string());
            last = unit;
        }
        if let Some(text) = units.last_mut() {
            text.push_str("#include \"");
            text.push_str(source);
            text.push_str("\"\n");
        }
        before += size;
    }
    if let Some(text) = units.last_mut() {
        text.push_str(UNIT_END);
    }
    units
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
        // Made on the first build; a failure to make it shows in the writes.
        let _ = fs::create_dir(&self.dir);
        let mut objects = Vec::with_capacity(units.len());
        let mut jobs = Vec::with_capacity(units.len());
        for (number, text) in units.iter().enumerate() {
            // Each unit is `unit.cpp` in a folder of its own, so that an error
            // every unit meets (an older standard, a bad flag) reads the same
            // from each and is shown once.
            let folder = self.dir.join(number.to_string());
            let _ = fs::create_dir(&folder);
            // Numbered all the same: an archive keeps one member of a name.
            let object_name = format!("unit{}.{}", number, self.plan.object_extension);
            if let Err(e) = fs::write(folder.join("unit.cpp"), text) {
                fail(&format!("cannot write {}: {}", folder.display(), e));
            }
            let mut command = command(&self.plan.compile, &folder);
            for (name, value) in &self.plan.env {
                command.env(name, value);
            }
            command.args(
                self.plan
                    .unit_args(Path::new("unit.cpp"), Path::new(&object_name)),
            );
            // Diagnostics go to stderr; cargo reads our stdout for its own lines.
            // MSVC's drivers print the source's name on stdout.
            command
                .stdin(Stdio::null())
                .stdout(Stdio::piped())
                .stderr(Stdio::piped());
            objects.push(folder.join(object_name));
            // A compiler that cannot be started is said once.
            let child = command.spawn().map_err(Failure::Unstarted)?;
            jobs.push((command, child));
        }

        // Output is shown only for a failure: a successful build prints nothing.
        // A compiler that fills its pipe while an earlier one is read waits for
        // its turn, which takes more output than a unit ever prints.
        let mut failures = String::new();
        let mut seen: Vec<Vec<u8>> = Vec::new();
        let mut same = 0;
        for (command, child) in jobs {
            let output = child.wait_with_output();
            if let Ok(done) = &output {
                if !done.status.success() {
                    if seen.contains(&done.stderr) {
                        same += 1;
                        continue;
                    }
                    seen.push(done.stderr.clone());
                }
            }
            report(&mut failures, &command, &output);
        }
        if same > 0 {
            failures.push_str(&format!(
                "\n\n({} more units failed with the same output)",
                same
            ));
        }
        if !failures.is_empty() {
            return Err(Failure::Failed(failures));
        }
        let mut read = Vec::with_capacity(objects.len());
        for object in &objects {
            match fs::read(object) {
                Ok(bytes) => read.push((object.clone(), bytes)),
                Err(e) => {
                    let message = format!("cannot read {}: {}", object.display(), e);
                    return Err(Failure::Failed(message));
                }
            }
        }
        check_objects(&read, self.plan).map_err(Failure::Failed)?;
        // `ar` adds to an existing archive: start afresh so no stale object stays.
        let _ = fs::remove_file(archive);
        let args = self.plan.archive_args(archive, &objects);
        let mut archiving = command(&args, &self.dir);
        for (name, value) in &self.plan.env {
            archiving.env(name, value);
        }
        let output = archiving.output();
        report(&mut failures, &archiving, &output);
        if failures.is_empty() {
            Ok(())
        } else {
            Err(Failure::Failed(failures))
        }
    }

    /// What to say when the compiler could not be started; `tried` are the
    /// default compilers tried before it, which could not be started either.
    pub fn unstarted_compiler(&self, error: &io::Error, tried: &[String]) -> String {
        let fix = if self.plan.family.is_msvc() {
            "install Visual Studio's C++ build tools and run cargo from a Developer Command Prompt, \
             or set CXX to a C++20 compiler"
        } else {
            "install g++ or clang++, or set CXX to a C++20 compiler"
        };
        let mut compilers = String::new();
        let mut names = tried.to_vec();
        names.push(self.plan.compile[0].clone());
        for (i, name) in names.iter().enumerate() {
            if i > 0 {
                compilers.push_str(if i + 1 == names.len() { " and " } else { ", " });
            }
            compilers.push('`');
            compilers.push_str(name);
            compilers.push('`');
        }
        let (subject, verb) = if names.len() == 1 {
            (compilers, "could not be started")
        } else {
            ("none of ".to_string() + &compilers, "could be started")
        };
        format!(
            "gatewise needs a C++20 compiler to build its core, and {} ({}; looked for in {}) \
             {}: {}.\nTo fix this, {}.",
            subject,
            self.plan.compiler_source,
            watched_list(&self.plan.watched[..4]),
            verb,
            error,
            fix
        )
    }
}

fn watched_list(names: &[String]) -> String {
    let mut text = String::new();
    for (i, name) in names.iter().enumerate() {
        if i > 0 {
            text.push_str(if i + 1 == names.len() { " and " } else { ", " });
        }
        text.push_str(name);
    }
    text
}

/// Adds to `failures` what went wrong with `command`, if anything: that it
/// could not run, or its exit status and what it printed.
pub fn report(failures: &mut String, command: &Command, output: &io::Result<Output>) {
    let message = match output {
        Ok(output) if output.status.success() => return,
        Ok(output) => format!("`{}` failed ({}):", shown(command), output.status),
        Err(e) => format!("cannot run `{}`: {}", shown(command), e),
    };
    if !failures.is_empty() {
        failures.push_str("\n\n");
    }
    failures.push_str(&message);
    if let Ok(output) = output {
        for stream in &[&output.stdout, &output.stderr] {
            let mut end = stream.len();
            while end > 0 && stream[end - 1].is_ascii_whitespace() {
                end -= 1;
            }
            if end > 0 {
                failures.push('\n');
                failures.push_str(&String::from_utf8_lossy(&stream[..end]));
            }
        }
    }
}

fn command(words: &[String], dir: &Path) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]).current_dir(dir);
    command
}

/// The command as a shell would show it, for messages.
pub fn shown(command: &Command) -> String {
    let mut text = command.get_program().to_string_lossy().into_owned();
    for arg in command.get_args() {
        text.push(' ');
        text.push_str(&arg.to_string_lossy());
    }
    text
}

/// Ends the build script with `message`, for what no build can get past.
pub fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}
