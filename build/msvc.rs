// Finds Visual Studio's C++ compiler when cargo runs outside a Developer
// Command Prompt, as it usually does: rustc finds the linker on its own, so a
// Rust user has the build tools without having them on PATH. The installer
// records where they are, and vswhere, which it ships at a fixed place, says
// so; the compiler and its librarian are then in the version's bin folder,
// and the headers in its include folder and the newest Windows SDK's.
//
// The paths are worked out by pure functions from what the machine says, so
// they are tested here on any system; build.rs does the asking.

use crate::platform::Family;

/// MSVC's: the conforming preprocessor for `__VA_OPT__`, and exceptions as
/// the C++ standard has them, whose support is in vcruntime, which every Rust
/// program on MSVC links already.
const MSVC_FLAGS: &[&str] = &[
    "-nologo",
    "-O1",
    "-std:c++20",
    "-Zc:preprocessor",
    "-EHsc",
    "-DNDEBUG",
];

/// clang-cl's preprocessor conforms already and it takes clang's own options
/// for LTO and sanitizers; MSVC's link-time code generation is `-GL`.
const CLANG_CL_FLAGS: &[&str] = &["-nologo", "-Od", "-std:c++20", "-EHsc", "-DNDEBUG"];
const CLANG_CL_REQUIRED: &[&str] = &["-fno-lto", "-fno-sanitize=all"];
const MSVC_REQUIRED: &[&str] = &["-GL-"];

/// Adds the options of cl.exe, or of clang-cl, to `options`, with the C
/// runtime the Rust side links (`-MT` when static), or two would meet; gives
/// those that must come after the user's.
pub fn options(
    clang_cl: bool,
    crt_static: bool,
    options: &mut Vec<String>,
) -> &'static [&'static str] {
    for flag in if clang_cl { CLANG_CL_FLAGS } else { MSVC_FLAGS } {
        options.push(flag.to_string());
    }
    options.push(if crt_static { "-MT" } else { "-MD" }.to_string());
    if clang_cl {
        CLANG_CL_REQUIRED
    } else {
        MSVC_REQUIRED
    }
}

/// The default librarian on an MSVC host (`msvc`): cl.exe's own `lib.exe`,
/// beside it when cl.exe is given as a path, or LLVM's for clang-cl.
pub fn librarian(
    msvc: bool,
    family: &Family,
    compiler: &str,
    is_file: &dyn Fn(&str) -> bool,
) -> Option<String> {
    if !msvc {
        return None;
    }
    if !family.is_msvc() {
        return Some("llvm-lib".to_string());
    }
    Some(match compiler.strip_suffix("cl.exe") {
        Some(folder) if is_file(compiler) => format!("{}lib.exe", folder),
        _ => "lib.exe".to_string(),
    })
}

/// Where a found compiler is, and the header path it needs as `INCLUDE`.
pub struct Tools {
    pub compiler: String,
    pub librarian: String,
    pub include: String,
}

/// vswhere.exe, where Visual Studio's installer always puts it.
pub fn vswhere(program_files_x86: &str) -> String {
    format!(
        "{}\\Microsoft Visual Studio\\Installer\\vswhere.exe",
        program_files_x86
    )
}

/// The arguments that ask vswhere for the newest installation with the C++
/// tools for `arch`, as its installation folder alone.
pub fn vswhere_args(arch: &str) -> Vec<String> {
    let component = if arch == "aarch64" {
        "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
    } else {
        "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
    };
    let args = [
        "-latest",
        "-prerelease",
        "-products",
        "*",
        "-requires",
        component,
        "-property",
        "installationPath",
        "-utf8",
    ];
    let mut words = Vec::with_capacity(args.len());
    for arg in args {
        words.push(arg.to_string());
    }
    words
}

/// The version file that names the default tools of an installation.
pub fn version_file(installation: &str) -> String {
    format!(
        "{}\\VC\\Auxiliary\\Build\\Microsoft.VCToolsVersion.default.txt",
        installation
    )
}

/// The tools of `installation` at `version` (the version file's text) for
/// a host of `arch`, with the headers of the Windows SDK in `sdk` (a
/// version folder such as `C:\...\Windows Kits\10\Include\10.0.22621.0`).
pub fn tools(installation: &str, version: &str, arch: &str, sdk: &str) -> Option<Tools> {
    let version = version.trim();
    if installation.is_empty() || version.is_empty() || version.contains(['\\', '/']) {
        return None;
    }
    let bin = match arch {
        "x86_64" => "Hostx64\\x64",
        "x86" => "Hostx86\\x86",
        "aarch64" => "HostARM64\\arm64",
        _ => return None,
    };
    let root = format!("{}\\VC\\Tools\\MSVC\\{}", installation, version);
    let folder = format!("{}\\bin\\{}", root, bin);
    Some(Tools {
        compiler: format!("{}\\cl.exe", folder),
        librarian: format!("{}\\lib.exe", folder),
        include: format!("{0}\\include;{1}\\ucrt;{1}\\shared;{1}\\um", root, sdk),
    })
}

/// The newest Windows 10 SDK among the folder names in `Include`
/// (`10.0.22621.0`), compared number by number; `None` when there is none.
pub fn newest_sdk(names: &[String]) -> Option<&str> {
    let mut best: Option<(&str, [u32; 4])> = None;
    for name in names {
        let mut parts = [0; 4];
        let mut count = 0;
        let mut valid = name.starts_with("10.");
        for part in name.split('.') {
            match part.parse::<u32>() {
                Ok(n) if count < 4 => parts[count] = n,
                _ => valid = false,
            }
            count += 1;
        }
        if !valid || count != 4 {
            continue;
        }
        let newer = match best {
            Some((_, known)) => parts > known,
            None => true,
        };
        if newer {
            best = Some((name, parts));
        }
    }
    match best {
        Some((name, _)) => Some(name),
        None => None,
    }
}
