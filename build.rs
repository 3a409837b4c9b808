// Builds the C++ core and tells the library which compiler is building us. Each
// concern is a module of its own under build/: the host and its compiler
// families (platform), the variables read (lookup), what to run (plan), the
// sources and their units (unity), running and checking it all (commands,
// objects), the archive it writes itself on Linux (archive), the compiler's
// version (rustc_version), the figures picked by measuring (tuning), Visual
// Studio's tools (msvc) and the text helpers.
//
// Every clean build of every user compiles this script without optimisation
// before anything else can start, so it is kept plain: no dependencies, no
// generated code (the Rust side of the lists in src/bridge and src/lib is
// committed, written by tools/generate and checked by the tests), child
// processes rather than threads, and few generic helpers.

#[path = "build/archive.rs"]
mod archive;
#[path = "build/commands.rs"]
mod commands;
#[path = "build/features.rs"]
mod features;
#[path = "build/lookup.rs"]
mod lookup;
#[cfg(windows)]
#[path = "build/msvc.rs"]
mod msvc;
#[path = "build/objects.rs"]
mod objects;
#[path = "build/plan.rs"]
mod plan;
#[path = "build/platform.rs"]
mod platform;
#[path = "build/rustc_version.rs"]
mod rustc_version;
#[path = "build/text.rs"]
mod text;
#[path = "build/tuning.rs"]
mod tuning;
#[path = "build/unity.rs"]
mod unity;

use commands::{Build, Failure};
use platform::{default_compilers, DEFAULT_SOURCE};
use std::env;
use std::ffi::OsString;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{self, Command};
use text::{concat, lossy};

fn main() {
    let root = PathBuf::from(required("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(required("OUT_DIR"));
    let host = required("HOST");

    let env = |name: &str| env::var(name).ok();
    let platform = platform::platform(&env);
    let is_file = |path: &str| Path::new(path).is_file();
    let src = root.join("src");
    let (mut sources, watched) = match unity::scan(&src) {
        Ok(found) => found,
        Err(message) => fail(&message),
    };
    let mut defines = Vec::new();
    features::apply_msrv(
        env::var_os("CARGO_FEATURE_MSRV").is_some(),
        &mut sources,
        &mut defines,
    );
    if sources.is_empty() {
        fail(&concat(&[
            "no C++ sources in ",
            &lossy(&root),
            "/src/*/",
        ]));
    }
    let unit = unity::unit(&sources);

    // Without CXX and the like, each of the host's usual compilers in turn,
    // until one starts.
    let mut tried: Vec<String> = Vec::new();
    let dir = out_dir.join("unit");
    let (plan, compiling) = loop {
        #[allow(unused_mut)]
        let mut plan = plan::plan(
            &host,
            &platform,
            &env,
            &is_file,
            &src,
            &defines,
            tried.len(),
        );
        #[cfg(windows)]
        if platform.env == "msvc"
            && matches!(plan.family, platform::Family::Msvc)
            && plan.compiler_source == DEFAULT_SOURCE
            && env::var_os("VCINSTALLDIR").is_none()
        {
            if let Some(found) = find_msvc(&platform.arch) {
                plan.compile[0] = found.compiler;
                if plan.archive[0] == "lib.exe" {
                    plan.archive[0] = found.librarian;
                }
                plan.include = Some(found.include);
            }
        }
        let build = Build {
            dir: dir.clone(),
            plan: &plan,
        };
        match build.start(&unit) {
            Ok(compiling) => break (plan, compiling),
            Err(Failure::Unstarted(_))
                if plan.compiler_source.as_str() == DEFAULT_SOURCE
                    && tried.len() + 1 < default_compilers(&platform).len() =>
            {
                tried.push(plan.compile[0].clone());
            }
            Err(Failure::Unstarted(error)) => fail(&build.unstarted_compiler(&error, &tried)),
            Err(Failure::Failed(message)) => fail(&message),
        }
    };
    // Asked while the core compiles, which needs none of it: the library's
    // host hands the version to the core at each call.
    let version = compiler_version();
    let build = Build { dir, plan: &plan };
    // Waited for whatever the version, so that no compiler outlives us.
    let built = build.finish(compiling, &out_dir.join(plan.archive_name));
    let version = match version {
        Ok(version) => version,
        Err(message) => fail(&message),
    };
    if let Err(message) = built {
        fail(&message);
    }

    // Said only on success: cargo runs a failed build script again anyway,
    // and its output then holds nothing but the error. Cargo compiles and
    // runs the script again when build.rs or build/ change, so only what it
    // reads is named; not src/ as a whole, which holds the crate's Rust.
    let mut lines = String::new();
    for path in &watched {
        lines.push_str("cargo:rerun-if-changed=");
        lines.push_str(path);
        lines.push('\n');
    }
    // Not RUSTC or RUSTC_WRAPPER: what the library learns through them is
    // the compiler's `rustc -vV`, which cargo's own fingerprint of every unit
    // holds already, so another compiler reruns the script anyway, while a
    // change of wrapper alone (sccache on or off, clippy) must not.
    for var in &plan.watched {
        lines.push_str("cargo:rerun-if-env-changed=");
        lines.push_str(var);
        lines.push('\n');
    }
    lines.push_str("cargo:rustc-link-search=native=");
    lines.push_str(&lossy(&out_dir));
    lines.push_str("\ncargo:rustc-link-lib=");
    lines.push_str(&plan.link_lib());
    lines.push('\n');
    if let Some(runtime) = &plan.runtime {
        lines.push_str("cargo:rustc-link-lib=");
        lines.push_str(runtime);
        lines.push('\n');
    }
    version.push_rustc_env(&mut lines);
    print!("{}", lines.as_str());
}

fn required(var: &str) -> String {
    match env::var(var) {
        Ok(value) => value,
        Err(_) => fail(&concat(&["cargo did not set ", var])),
    }
}

/// The compiler cargo runs, as `rustc -vV` tells it, or why it cannot be read.
fn compiler_version() -> Result<rustc_version::Version, String> {
    let run = |words: &[OsString]| {
        // Not dropped, as `commands::command` says.
        let output = ManuallyDrop::new(Command::new(&words[0]))
            .args(&words[1..])
            .output();
        // Lossy, as a message can be.
        let mut lossy = Vec::new();
        for word in words {
            lossy.push(String::from(word.to_string_lossy()));
        }
        let mut shown = String::new();
        commands::push_shown(&mut shown, &lossy, &[]);
        let mut failure = String::new();
        commands::report(&mut failure, &shown, &output);
        match output {
            Ok(output) if failure.is_empty() => {
                Ok(String::from(String::from_utf8_lossy(&output.stdout)))
            }
            _ => Err(failure),
        }
    };
    rustc_version::probe(env::var_os("RUSTC"), env::var_os("RUSTC_WRAPPER"), &run)
}

/// Visual Studio's compiler for `arch`, as its installer records it.
#[cfg(windows)]
fn find_msvc(arch: &str) -> Option<msvc::Tools> {
    let x86 = env::var("ProgramFiles(x86)").ok()?;
    let output = Command::new(msvc::vswhere(&x86))
        .args(msvc::vswhere_args(arch))
        .output()
        .ok()?;
    if !output.status.success() {
        return None;
    }
    let text = String::from_utf8_lossy(&output.stdout);
    let installation = text::trim(text.lines().next()?).to_string();
    let version = std::fs::read_to_string(msvc::version_file(&installation)).ok()?;
    let kits = format!("{}\\Windows Kits\\10\\Include", x86);
    let mut names = Vec::new();
    for entry in std::fs::read_dir(&kits).ok()?.flatten() {
        if let Some(name) = entry.file_name().to_str() {
            names.push(name.to_string());
        }
    }
    let sdk = format!("{}\\{}", kits, msvc::newest_sdk(&names)?);
    let found = msvc::tools(&installation, &version, arch, &sdk)?;
    if Path::new(&found.compiler).is_file() {
        Some(found)
    } else {
        None
    }
}

/// Ends the build script with `message`, for what no build can get past.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}
