// Items that gatewise keeps for a newer compiler, and the expression arms of
// `select!` that call a method, may call what the crate's `rust-version`
// lacks: Clippy's `incompatible_msrv` must stay quiet about them. Scratch
// crates with `rust-version = "1.63"` call `Option::is_some_and` (1.70): under
// `#[gatewise::since(1.70)]` or in a `select!` arm the crate is clean; without
// gatewise it is not, nor when the item only passes through gatewise
// unchanged (a false `attr`). A clippy without the lint (before 1.78) finds
// nothing in any of them: it does not warn of the allowance, a lint it does
// not know, at a procedural macro's output. Built offline in a temporary
// folder.

use gatewise_tests::compiler;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const CALL: &str = "pub fn positive(x: Option<i32>) -> bool {\n    x.is_some_and(|v| v > 0)\n}\n";

fn cargo() -> OsString {
    std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into())
}

/// `cargo clippy` for the compiler that builds these tests, with nothing of
/// the surrounding build (target folder, wrappers) passed on.
fn clippy(target_dir: &Path) -> Command {
    let mut command = Command::new(cargo());
    command
        .arg("clippy")
        .env("RUSTC", compiler().rustc)
        .env("CARGO_TARGET_DIR", target_dir)
        .env_remove("RUSTC_WRAPPER")
        .env_remove("RUSTC_WORKSPACE_WRAPPER")
        .env_remove("CARGO_BUILD_TARGET_DIR")
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS");
    command
}

fn run(mut command: Command) -> Output {
    command
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", command, e))
}

fn text(output: &Output) -> String {
    format!(
        "{}\n{}{}",
        output.status,
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    )
}

/// Why this compiler cannot run the check, if it cannot.
fn reason_to_skip(target_dir: &Path) -> Option<String> {
    let c = compiler();
    if !c.since(70, None) {
        return Some(format!("{} predates Option::is_some_and (1.70)", c));
    }
    let mut version = clippy(target_dir);
    version.arg("--version");
    let version = match version.output() {
        Ok(output) if output.status.success() => {
            String::from_utf8_lossy(&output.stdout).into_owned()
        }
        _ => return Some("`cargo clippy` is not available".to_string()),
    };
    // `clippy 0.1.95 (...)` belongs to rustc 1.95; another one cannot load
    // a proc macro built by this compiler.
    if !version.contains(&format!("clippy 0.1.{} ", c.minor)) {
        return Some(format!(
            "`cargo clippy` is `{}`, not that of {}",
            version.trim(),
            c
        ));
    }
    None
}

/// Whether this clippy has `clippy::incompatible_msrv`.
fn knows_the_lint(target_dir: &Path) -> bool {
    let mut explain = clippy(target_dir);
    explain.args(["--explain", "incompatible_msrv"]);
    matches!(explain.output(), Ok(output) if output.status.success())
}

/// A scratch crate with `rust-version = "1.63"`, its lib.rs and dependencies.
fn write_crate(dir: &Path, name: &str, dependencies: &str, lib: &str) -> PathBuf {
    let root = dir.join(name);
    let write = |path: PathBuf, contents: &str| {
        fs::write(&path, contents)
            .unwrap_or_else(|e| panic!("cannot write {}: {}", path.display(), e))
    };
    fs::create_dir_all(root.join("src"))
        .unwrap_or_else(|e| panic!("cannot create {}: {}", root.display(), e));
    write(
        root.join("Cargo.toml"),
        &format!(
            "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\npublish = false\n\n\
             [workspace]\n\n[dependencies]\n{}",
            name, dependencies
        ),
    );
    write(root.join("src").join("lib.rs"), lib);
    root.join("Cargo.toml")
}

struct TempDir(PathBuf);

impl Drop for TempDir {
    fn drop(&mut self) {
        let _ = fs::remove_dir_all(&self.0);
    }
}

#[test]
fn kept_items_are_allowed_newer_std() {
    let dir =
        TempDir(std::env::temp_dir().join(format!("gatewise-tests-clippy-{}", std::process::id())));
    let target_dir = dir.0.join("target");
    if let Some(reason) = reason_to_skip(&target_dir) {
        println!("note: clippy check skipped: {}", reason);
        return;
    }

    let gatewise = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let gatewise = gatewise.canonicalize().unwrap_or(gatewise);
    let dependency = format!(
        "gatewise = {{ path = {:?} }}\n",
        gatewise.display().to_string()
    );
    let gated = write_crate(
        &dir.0,
        "gated",
        &dependency,
        &format!("#[gatewise::since(1.70)]\n{}\n#[gatewise::before(1.70)]\npub fn positive(_: Option<i32>) -> bool {{\n    unreachable!()\n}}\n", CALL),
    );
    let plain = write_crate(&dir.0, "plain", "", CALL);
    let unchanged = write_crate(
        &dir.0,
        "unchanged",
        &dependency,
        &format!("#[gatewise::attr(before(1.0), inline)]\n{}", CALL),
    );

    let selected = write_crate(
        &dir.0,
        "selected",
        &dependency,
        "pub fn count(x: Option<i32>) -> usize {\n    \
         let positive = gatewise::select! {\n        \
         since(1.70) => x.is_some_and(|v| v > 0),\n        \
         _ => x.map_or(false, |v| v > 0),\n    \
         };\n    usize::from(positive) + 1\n}\n",
    );

    let check = |manifest: &Path| {
        let mut command = clippy(&target_dir);
        command
            .args(["--offline", "--quiet", "--manifest-path"])
            .arg(manifest)
            .args(["--", "-D", "warnings"]);
        run(command)
    };
    for (name, manifest) in [
        ("using gatewise's attributes", gated),
        ("using select!", selected),
    ] {
        let output = check(&manifest);
        assert!(
            output.status.success(),
            "the crate {} is not clean:\n{}",
            name,
            text(&output)
        );
    }
    let knows = knows_the_lint(&target_dir);
    for (name, manifest) in [
        ("without gatewise", plain),
        ("with the item unchanged", unchanged),
    ] {
        let output = check(&manifest);
        let output_text = text(&output);
        if !knows {
            assert!(
                output.status.success(),
                "the crate {} is not clean for a clippy without incompatible_msrv:\n{}",
                name,
                output_text
            );
            continue;
        }
        assert!(
            !output.status.success()
                && (output_text.contains("incompatible_msrv")
                    || output_text.contains("incompatible-msrv")),
            "the crate {} should fail clippy::incompatible_msrv:\n{}",
            name,
            output_text
        );
    }
}
