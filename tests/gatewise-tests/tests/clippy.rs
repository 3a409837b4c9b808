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
    cargo_command("clippy", target_dir)
}

/// `cargo <subcommand>` as `clippy` makes it.
fn cargo_command(subcommand: &str, target_dir: &Path) -> Command {
    let mut command = Command::new(cargo());
    command
        .arg(subcommand)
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

/// The dependency on this gatewise, with the feature `msrv` or without.
fn gatewise_dependency(msrv: bool) -> String {
    let gatewise = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let gatewise = gatewise.canonicalize().unwrap_or(gatewise);
    let features = if msrv { ", features = [\"msrv\"]" } else { "" };
    format!(
        "gatewise = {{ path = {:?}{} }}\n",
        gatewise.display().to_string(),
        features
    )
}

/// `cargo <subcommand>` of the crate, warnings denied for clippy.
fn run_on(subcommand: &str, target_dir: &Path, manifest: &Path) -> Output {
    let mut command = cargo_command(subcommand, target_dir);
    command
        .args(["--offline", "--quiet", "--manifest-path"])
        .arg(manifest);
    if subcommand == "clippy" {
        command.args(["--", "-D", "warnings"]);
    }
    run(command)
}

// select! arms that call APIs newer than rust-version 1.63 (div_ceil 1.73,
// is_some_and 1.70, black_box 1.66) in items, `let` statements, a braced
// expression, and method and path calls.
const SELECT_FORMS: &str = "\
gatewise::select! {
    since(1.73) => { pub fn quarter(n: usize) -> usize { n.div_ceil(4) } }
    _ => { pub fn quarter(n: usize) -> usize { (n + 3) / 4 } }
}

pub fn forms(n: usize, x: Option<i32>) -> usize {
    gatewise::select! {
        since(1.73) => { let eighth = n.div_ceil(8); }
        _ => { let eighth = (n + 7) / 8; }
    }
    let braced = gatewise::select! { since(1.73) => { n.div_ceil(7) } _ => { (n + 6) / 7 } };
    let method = gatewise::select! {
        since(1.70) => x.is_some_and(|v| v > 0),
        _ => x.map_or(false, |v| v > 0),
    };
    let path = gatewise::select! { since(1.73) => usize::div_ceil(n, 6), _ => (n + 5) / 6 };
    let hinted = gatewise::select! { since(1.66) => std::hint::black_box(n), _ => n };
    eighth + braced + usize::from(method) + path + hinted + quarter(n)
}
";

// A gate that guarantees 1.70 around an API of 1.73: the allowance hides it,
// `#[clippy::msrv = \"1.70\"]` shows it.
const TRUE_POSITIVE: &str = "\
#[gatewise::since(1.70)]
pub fn half(n: usize) -> usize {
    n.div_ceil(2)
}

#[gatewise::before(1.70)]
pub fn half(n: usize) -> usize {
    (n + 1) / 2
}
";

/// select!'s arms are clean in every form, with and without the feature
/// `msrv`; with it, clippy sees the API that the gate's release lacks, where
/// the allowance hides it.
#[test]
fn select_arms_are_clean_and_msrv_shows_true_positives() {
    let dir = TempDir(
        std::env::temp_dir().join(format!("gatewise-tests-clippy-msrv-{}", std::process::id())),
    );
    let target_dir = dir.0.join("target");
    if let Some(reason) = reason_to_skip(&target_dir) {
        println!("note: clippy check skipped: {}", reason);
        return;
    }
    if !compiler().since(73, None) {
        println!(
            "note: clippy check skipped: {} predates usize::div_ceil (1.73)",
            compiler()
        );
        return;
    }
    let knows = knows_the_lint(&target_dir);
    for msrv in [false, true] {
        let dependency = gatewise_dependency(msrv);
        let name = if msrv { "with-msrv" } else { "without-msrv" };
        let forms = write_crate(
            &dir.0,
            &format!("forms-{}", name),
            &dependency,
            SELECT_FORMS,
        );
        let output = run_on("clippy", &target_dir, &forms);
        assert!(
            output.status.success(),
            "select!'s arms are not clean {}:\n{}",
            name,
            text(&output)
        );
        let gated = write_crate(
            &dir.0,
            &format!("gated-{}", name),
            &dependency,
            TRUE_POSITIVE,
        );
        let output = run_on("clippy", &target_dir, &gated);
        let output_text = text(&output);
        if msrv && knows {
            assert!(
                !output.status.success()
                    && output_text.contains("incompatible_msrv")
                    && output_text.contains("div_ceil"),
                "with the feature msrv, clippy should see div_ceil (1.73) under since(1.70):\n{}",
                output_text
            );
        } else {
            assert!(
                output.status.success(),
                "the crate is not clean {}:\n{}",
                name,
                output_text
            );
        }
    }
}

// Gates that rust-version 1.63 decides, one of them silenced on the item.
const STALE_GATES: &str = "\
#[gatewise::since(1.60)]
pub fn always() {}

#[gatewise::before(1.60)]
pub struct Never;

#[allow(deprecated)]
#[gatewise::since(1.60)]
pub fn silenced() {}

pub fn chosen(v: &[u8]) -> usize {
    gatewise::select! {
        before(1.60) => { let n = 0; }
        _ => { let n = v.len(); }
    }
    n
}
";

/// With the feature `msrv`, a gate that the crate's rust-version decides
/// warns, on every compiler, at the gate, and an `#[allow(deprecated)]` on
/// the item silences it; without the feature, nothing is said.
#[test]
fn gates_the_rust_version_decides_warn() {
    let dir =
        TempDir(std::env::temp_dir().join(format!("gatewise-tests-stale-{}", std::process::id())));
    let target_dir = dir.0.join("target");
    for msrv in [true, false] {
        let name = if msrv {
            "stale-with-msrv"
        } else {
            "stale-without-msrv"
        };
        let manifest = write_crate(&dir.0, name, &gatewise_dependency(msrv), STALE_GATES);
        let output = run_on("check", &target_dir, &manifest);
        let output_text = text(&output);
        assert!(
            output.status.success(),
            "{} does not build:\n{}",
            name,
            output_text
        );
        let warnings = output_text.matches("use of deprecated").count();
        if !msrv {
            assert_eq!(
                warnings, 0,
                "warnings without the feature:\n{}",
                output_text
            );
            continue;
        }
        for expected in [
            "`since(1.60)` always holds: this crate's rust-version is 1.63, so the gate can go",
            "`before(1.60)` never holds: this crate's rust-version is 1.63, so the item is never compiled",
            "`before(1.60)` never holds: this crate's rust-version is 1.63, so the arm is never chosen",
            "#[gatewise::since(1.60)]",
        ] {
            assert!(
                output_text.contains(expected),
                "no `{}` in:\n{}",
                expected,
                output_text
            );
        }
        assert_eq!(warnings, 3, "not three warnings:\n{}", output_text);
        println!("{}", output_text);
    }
}

/// With the feature `msrv`, rust-version 1.63: each row is a crate and
/// whether clippy, where it has the lint, finds an API newer than what the
/// code is compiled under (`is_some_and` 1.70, `div_ceil` 1.73,
/// `Option::unwrap` in a `const fn` 1.83).
const MSRV_ROWS: &[(&str, &str, bool)] = &[
    // attr: the item is compiled on 1.63 too.
    (
        "attr-hides-nothing",
        "#[gatewise::attr(since(1.70), must_use)]\npub fn f(x: Option<u8>) -> bool { x.is_some_and(|v| v > 0) }\n",
        true,
    ),
    // Kept only from 1.70 on the compilers the crate supports.
    (
        "any-from-rust-version",
        "#[gatewise::any(before(1.60), since(1.70))]\npub fn f(x: Option<u8>) -> bool { x.is_some_and(|v| v > 0) }\n",
        false,
    ),
    (
        "since-true-positive",
        "#[gatewise::since(1.70)]\npub fn f(n: usize) -> usize { n.div_ceil(2) }\n",
        true,
    ),
    (
        "nightly-allowed",
        "#[gatewise::nightly]\npub fn f(n: usize) -> usize { n.div_ceil(2) }\n",
        false,
    ),
    // An arm chosen on 1.63 too carries no allowance.
    (
        "arm-adds-nothing",
        "pub fn f(n: usize) -> usize { gatewise::select! { before(1.200) => n.div_ceil(2), _ => n } }\n",
        true,
    ),
    (
        "arm-allowed",
        "pub fn f(n: usize) -> usize { gatewise::select! { since(1.73) => n.div_ceil(2), _ => n } }\n",
        false,
    ),
    (
        "braced-arm-msrv",
        "gatewise::select! { since(1.70) => { pub fn f(n: usize) -> usize { n.div_ceil(2) } } _ => {} }\n",
        true,
    ),
    // A const fn from 1.83: its body is checked for `const` against 1.83.
    (
        "const-from-1-83",
        "#[gatewise::attr(since(1.83), const)]\npub fn f(x: Option<u8>) -> u8 { x.unwrap() }\n",
        false,
    ),
    (
        "const-from-1-70",
        "#[gatewise::attr(since(1.70), const)]\npub fn f(x: Option<u8>) -> u8 { x.unwrap() }\n",
        true,
    ),
    // In an impl, a trait and an extern block.
    (
        "associated",
        "pub struct S;\nimpl S {\n    #[gatewise::since(1.70)]\n    pub fn f(n: usize) -> usize { n.div_ceil(2) }\n    #[gatewise::since(1.60)]\n    pub const X: u8 = 1;\n}\n\
         pub trait T {\n    #[gatewise::since(1.60)]\n    fn g(&self) {}\n}\n\
         extern \"C\" {\n    #[gatewise::since(1.60)]\n    pub fn abs(x: i32) -> i32;\n}\n",
        true,
    ),
];

#[test]
fn msrv_tells_clippy_what_the_code_is_compiled_under() {
    let dir = TempDir(
        std::env::temp_dir().join(format!("gatewise-tests-msrv-rows-{}", std::process::id())),
    );
    let target_dir = dir.0.join("target");
    if let Some(reason) = reason_to_skip(&target_dir) {
        println!("note: clippy check skipped: {}", reason);
        return;
    }
    if !compiler().since(83, None) {
        println!(
            "note: clippy check skipped: {} predates const Option::unwrap (1.83)",
            compiler()
        );
        return;
    }
    let knows = knows_the_lint(&target_dir);
    for (name, lib, finds) in MSRV_ROWS {
        let manifest = write_crate(&dir.0, name, &gatewise_dependency(true), lib);
        let output = run_on("clippy", &target_dir, &manifest);
        let output_text = text(&output);
        let found = !output.status.success() && output_text.contains("incompatible_msrv");
        assert_eq!(
            found,
            *finds && knows,
            "{}: clippy should {}find the newer API:\n{}",
            name,
            if *finds && knows { "" } else { "not " },
            output_text
        );
        assert!(
            output.status.success() || found,
            "{} fails otherwise:\n{}",
            name,
            output_text
        );
    }
}

/// After the crate's rust-version changes, the next `cargo check` expands
/// again and warns with the new one. Cargo 1.63 to 1.65 do not compare the
/// read they find in rustc's dep-info, so only later ones are held to it.
#[test]
fn msrv_follows_a_changed_rust_version() {
    let dir = TempDir(
        std::env::temp_dir().join(format!("gatewise-tests-msrv-change-{}", std::process::id())),
    );
    let target_dir = dir.0.join("target");
    if !compiler().since(65, None) {
        // Nor can it build the crate once its rust-version is 1.65.
        println!(
            "note: skipped: cargo for {} does not track the read",
            compiler()
        );
        return;
    }
    let lib = "#[gatewise::since(1.64)]\npub fn f() {}\n";
    let manifest = write_crate(&dir.0, "changed", &gatewise_dependency(true), lib);
    let first = run_on("check", &target_dir, &manifest);
    assert!(first.status.success(), "{}", text(&first));
    assert!(
        !text(&first).contains("use of deprecated"),
        "{}",
        text(&first)
    );
    let toml = fs::read_to_string(&manifest).unwrap();
    fs::write(
        &manifest,
        toml.replace("rust-version = \"1.63\"", "rust-version = \"1.65\""),
    )
    .unwrap();
    // Run by cargo, these tests have a CARGO_PKG_RUST_VERSION of their own,
    // which cargo would compare the recorded read against.
    let mut command = cargo_command("check", &target_dir);
    command
        .args(["--offline", "--quiet", "--manifest-path"])
        .arg(&manifest)
        .env_remove("CARGO_PKG_RUST_VERSION");
    let second = run(command);
    let second_text = text(&second);
    assert!(second.status.success(), "{}", second_text);
    let warned =
        second_text.contains("`since(1.64)` always holds: this crate's rust-version is 1.65");
    assert!(warned, "no new warning after the change:\n{}", second_text);
}

// select! in every position, arms written without parentheses, with
// rust-version 1.63: types with several generic arguments, an item, a
// braced `let`, turbofish calls, closures (one typed by where it stands),
// calls inside a group, an `if`, a comparison, a borrow a `let` keeps, a
// temporary borrowed for the statement, a statement, a place and a pattern.
const EVERY_POSITION: &str = "\
use std::collections::HashMap;

pub type Map = gatewise::select! { since(1.0) => HashMap<u8, u8>, _ => std::collections::BTreeMap<u8, u8> };

gatewise::select! {
    since(1.0) => pub fn item(n: usize) -> usize { n.max(1) },
    _ => pub fn item(n: usize) -> usize { n }
}

pub fn takes(s: &str) -> usize {
    s.len()
}

pub fn uses(n: usize, words: &[&str], v: &mut Vec<usize>) -> usize {
    gatewise::select! {
        since(1.73) => { let half = n.div_ceil(2); }
        _ => { let half = (n + 1) / 2; }
    }
    let map: Map = gatewise::select! { since(1.0) => HashMap::<u8, u8>::new(), _ => HashMap::new() };
    let add = gatewise::select! { since(1.0) => |a: usize, b: usize| a + b, _ => |a: usize, b: usize| a - b };
    let lens: Vec<usize> = words
        .iter()
        .map(gatewise::select! { since(1.0) => |w| w.len(), _ => |w| w.chars().count() })
        .collect();
    let some = gatewise::select! { since(1.73) => Some(n.div_ceil(3)), _ => Some((n + 2) / 3) };
    let big = gatewise::select! { since(1.0) => if n > 1 { n.min(3) } else { 0 }, _ => 0 };
    let less = gatewise::select! { since(1.0) => n < half, _ => n > half };
    let kept = gatewise::select! { since(1.0) => &String::from(\"kept\"), _ => &String::new() };
    let taken = takes(gatewise::select! { since(1.0) => String::from(\"x\").as_str(), _ => \"\" });
    gatewise::select! { since(1.0) => v.push(item(n)), _ => v.clear() }
    *gatewise::select! { since(1.0) => v.last_mut().unwrap(), _ => v.first_mut().unwrap() } += 1;
    let matched = matches!(n, gatewise::select! { since(1.0) => 1..=3 | 7, _ => 0 });
    map.len() + add(half, some.unwrap_or(0)) + lens.len() + big + usize::from(less) + kept.len() + taken
        + usize::from(matched)
}
";

/// `write_crate` with another edition and rust-version.
fn write_crate_in(dir: &Path, name: &str, edition: &str, rust_version: &str, lib: &str) -> PathBuf {
    let manifest = write_crate(dir, name, &gatewise_dependency(false), lib);
    let toml = fs::read_to_string(&manifest).expect("the manifest just written");
    let toml = toml
        .replace("edition = \"2021\"", &format!("edition = \"{}\"", edition))
        .replace(
            "rust-version = \"1.63\"",
            &format!("rust-version = \"{}\"", rust_version),
        );
    fs::write(&manifest, toml).expect("the manifest rewritten");
    manifest
}

/// `cargo fix` or `cargo clippy --fix` of the crate, allowed on any folder.
fn fix(subcommand: &str, target_dir: &Path, manifest: &Path) -> Output {
    let mut command = cargo_command(subcommand, target_dir);
    if subcommand == "clippy" {
        command.arg("--fix");
    }
    command
        .args([
            "--allow-dirty",
            "--allow-no-vcs",
            "--offline",
            "--quiet",
            "--manifest-path",
        ])
        .arg(manifest);
    run(command)
}

/// No arm written without parentheses draws a lint under `-D warnings`
/// (clippy::all among them), `cargo fix` and `cargo clippy --fix` leave the
/// crate as it is and building; on edition 2024 (from 1.85) too, where a
/// block's tail would drop the temporary that `takes(..)` borrows.
#[test]
fn every_position_is_lint_free_and_fixes_leave_it_alone() {
    let dir = TempDir(
        std::env::temp_dir().join(format!("gatewise-tests-clippy-fix-{}", std::process::id())),
    );
    let target_dir = dir.0.join("target");
    if let Some(reason) = reason_to_skip(&target_dir) {
        println!("note: clippy check skipped: {}", reason);
        return;
    }
    let mut editions = vec![("2021", "1.63")];
    if compiler().since(85, None) {
        editions.push(("2024", "1.85"));
    }
    for (edition, rust_version) in editions {
        let name = format!("every-position-{}", edition);
        let manifest = write_crate_in(&dir.0, &name, edition, rust_version, EVERY_POSITION);
        let lib = manifest.with_file_name("src").join("lib.rs");
        let output = run_on("clippy", &target_dir, &manifest);
        assert!(
            output.status.success(),
            "select! draws a lint on edition {}:\n{}",
            edition,
            text(&output)
        );
        for subcommand in ["fix", "clippy"] {
            let output = fix(subcommand, &target_dir, &manifest);
            assert!(
                output.status.success(),
                "cargo {} failed on edition {}:\n{}",
                subcommand,
                edition,
                text(&output)
            );
            let after = fs::read_to_string(&lib).expect("lib.rs after the fix");
            assert_eq!(
                after, EVERY_POSITION,
                "cargo {} changed lib.rs on edition {}",
                subcommand, edition
            );
        }
        let output = run_on("build", &target_dir, &manifest);
        assert!(
            output.status.success(),
            "the crate no longer builds:\n{}",
            text(&output)
        );
    }
}
