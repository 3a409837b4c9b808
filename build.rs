// Builds the C++ core and tells it which compiler is building us.
//
// Every clean build of every user compiles this script without optimisation
// before anything else can start, so it is kept small and plain: no
// dependencies, no generated code (the Rust side of src/lib/bridge.def and
// src/lib/macros.def is committed, written by tools/generate), child processes
// rather than threads, and few generic helpers.

#[path = "build/cxx.rs"]
mod cxx;
#[path = "build/rustc_version.rs"]
mod rustc_version;

use cxx::fail;
use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    let root = PathBuf::from(required("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(required("OUT_DIR"));
    let host = required("HOST");

    println!(
        "cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=build\ncargo:rerun-if-changed=src"
    );
    println!("cargo:rerun-if-env-changed=RUSTC\ncargo:rerun-if-env-changed=RUSTC_WRAPPER\ncargo:rerun-if-env-changed=RUSTC_WORKSPACE_WRAPPER");
    let mut tools = cxx::tools(&host, &|name| env::var(name).ok());
    for var in &tools.watched {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    let sources = cxx::sources(&root.join("src"));
    if sources.is_empty() {
        fail(&format!("no C++ sources in {}/src/*/", root.display()));
    }
    // The user's flags come last, so they can override ours.
    let mut flags = compiler_version().defines();
    flags.append(&mut tools.flags);
    let build = cxx::Build {
        root: &root,
        dir: out_dir.join("units"),
        compiler: &tools.compiler,
        flags,
        archiver: &tools.archiver,
    };
    // Cargo's -j, so that `cargo build -j1` compiles a single unit.
    let num_jobs = env::var("NUM_JOBS").ok();
    let jobs = num_jobs.as_deref();
    let mut sizes = Vec::with_capacity(sources.len());
    for source in &sources {
        sizes.push(fs::metadata(root.join("src").join(source)).map_or(1, |m| m.len()));
    }
    let units = cxx::units(&sources, &sizes, jobs);
    if let Err(message) = build.run(&units, &out_dir.join("libgatewise_core.a")) {
        fail(&message);
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=gatewise_core");
    if let Some(stdlib) = &tools.stdlib {
        println!("cargo:rustc-link-lib={}", stdlib);
    }
}

fn required(var: &str) -> String {
    match env::var(var) {
        Ok(value) => value,
        Err(_) => fail(&format!("cargo did not set {}", var)),
    }
}

fn compiler_version() -> rustc_version::Version {
    let words = rustc_version::probe_command(
        env::var_os("RUSTC"),
        env::var_os("RUSTC_WRAPPER"),
        env::var_os("RUSTC_WORKSPACE_WRAPPER"),
    );
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    let output = command.output();
    let mut failure = String::new();
    cxx::report(&mut failure, &command, &output);
    let parsed = match output {
        Ok(output) if failure.is_empty() => {
            rustc_version::parse(&String::from_utf8_lossy(&output.stdout))
        }
        _ => Err(failure),
    };
    match parsed {
        Ok(version) => version,
        Err(message) => fail(&message),
    }
}
