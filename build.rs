// Builds the C++ core, tells it which compiler is building us, and generates
// the Rust side of the bridge and the macro declarations. No dependencies.

#[path = "build/codegen.rs"]
mod codegen;
#[path = "build/cxx.rs"]
mod cxx;
#[path = "build/rustc_version.rs"]
mod rustc_version;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Command};

fn main() {
    if let Err(message) = build() {
        eprintln!("error: {}", message);
        process::exit(1);
    }
}

fn build() -> Result<(), String> {
    let root = PathBuf::from(required("CARGO_MANIFEST_DIR")?);
    let out_dir = PathBuf::from(required("OUT_DIR")?);
    let host = required("HOST")?;

    for path in ["build.rs", "build", "src"] {
        println!("cargo:rerun-if-changed={}", path);
    }
    for var in ["RUSTC", "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    for var in cxx::watched(&host) {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    generate(&root, &out_dir)?;
    let version = compiler_version()?;

    let env = |name: &str| env::var(name).ok();
    let compiler = cxx::tool("CXX", "c++", &host, &env);
    let user_flags = cxx::flags(&host, &env);
    let stdlib = cxx::stdlib(&host, &compiler, &user_flags, &env);
    let parallelism = std::thread::available_parallelism().map_or(1, |n| n.get());
    // Cargo's -j, so `cargo build -j1` stays one job.
    let jobs = env("NUM_JOBS")
        .and_then(|n| n.parse().ok())
        .map_or(parallelism, |n: usize| n.min(parallelism));
    let build = cxx::Build {
        root: &root,
        out_dir: &out_dir,
        compiler,
        extra_flags: version.defines().into_iter().chain(user_flags).collect(),
        archiver: cxx::tool("AR", "ar", &host, &env),
        jobs,
    };
    let sources = cxx::sources(&root)?;
    if sources.is_empty() {
        return Err(format!("no C++ sources in {}/src/*/", root.display()));
    }
    let units = units(&sources, &root, &out_dir, jobs)?;
    build.run(&units, "gatewise_core")?;

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=gatewise_core");
    if let Some(stdlib) = stdlib {
        println!("cargo:rustc-link-lib={}", stdlib);
    }
    Ok(())
}

/// Groups the sources into one translation unit per job. Each unit parses the
/// standard headers once, so on few cores the core compiles in a fraction of
/// the time, and on many it still compiles in parallel. The sources therefore
/// must not clash when included together (names in anonymous namespaces).
fn units(
    sources: &[PathBuf],
    root: &Path,
    out_dir: &Path,
    jobs: usize,
) -> Result<Vec<PathBuf>, String> {
    let dir = out_dir.join("units");
    fs::create_dir_all(&dir).map_err(|e| format!("cannot create {}: {}", dir.display(), e))?;
    let per_unit = (sources.len() + jobs.max(1) - 1) / jobs.max(1);
    let mut units = Vec::new();
    for (number, chunk) in sources.chunks(per_unit.max(1)).enumerate() {
        let text: String = chunk
            .iter()
            .map(|source| format!("#include \"{}\"\n", root.join(source).display()))
            .collect();
        let unit = dir.join(format!("unit{}.cpp", number));
        fs::write(&unit, text).map_err(|e| format!("cannot write {}: {}", unit.display(), e))?;
        units.push(unit);
    }
    Ok(units)
}

fn required(var: &str) -> Result<String, String> {
    env::var(var).map_err(|_| format!("cargo did not set {}", var))
}

fn generate(root: &Path, out_dir: &Path) -> Result<(), String> {
    let read = |name: &str| {
        let path = root.join("src/lib").join(name);
        fs::read_to_string(&path).map_err(|e| format!("cannot read {}: {}", path.display(), e))
    };
    let write = |name: &str, text: String| {
        let path = out_dir.join(name);
        fs::write(&path, text).map_err(|e| format!("cannot write {}: {}", path.display(), e))
    };
    let calls = codegen::parse_calls("src/lib/bridge.def", &read("bridge.def")?)?;
    let macros = codegen::parse_macros("src/lib/macros.def", &read("macros.def")?)?;
    for m in &macros {
        let doc = root.join("src/lib/docs").join(format!("{}.md", m.name));
        if !doc.is_file() {
            return Err(format!(
                "macro `{}` has no documentation: {} is missing",
                m.name,
                doc.display()
            ));
        }
    }
    write("bridge.rs", codegen::bridge_rs(&calls))?;
    write("macros.rs", codegen::macros_rs(&macros))
}

fn compiler_version() -> Result<rustc_version::Version, String> {
    let words = rustc_version::probe_command(
        env::var_os("RUSTC"),
        env::var_os("RUSTC_WRAPPER"),
        env::var_os("RUSTC_WORKSPACE_WRAPPER"),
    );
    let shown = words
        .iter()
        .map(|w| w.to_string_lossy())
        .collect::<Vec<_>>()
        .join(" ");
    let output = Command::new(&words[0])
        .args(&words[1..])
        .output()
        .map_err(|e| format!("cannot run `{}`: {}", shown, e))?;
    if !output.status.success() {
        return Err(format!(
            "`{}` failed ({}):\n{}",
            shown,
            output.status,
            String::from_utf8_lossy(&output.stderr).trim_end()
        ));
    }
    rustc_version::parse(&String::from_utf8_lossy(&output.stdout))
}
