// The host and the compiler families: what cargo says the host is, how a
// compiler takes its options, which compilers a host has by default, and
// the object format its linker takes.

use crate::lookup::Env;
use crate::text::{contains, file_stem, is_named};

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
// Compared with `matches!` and lent, not copied: each std trait the script
// implements costs every build a check of that trait's impls across std
// (Clone and Copy some 5 ms), and the tests alone need them.
#[cfg_attr(test, derive(Debug, PartialEq))]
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
    pub fn is_msvc(&self) -> bool {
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
