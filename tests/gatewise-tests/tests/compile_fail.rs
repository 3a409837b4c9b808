// Fixtures that must fail to compile with exactly the errors written in them,
// compiled by the same compiler and against the same gatewise build as these
// tests. See compile_fail/annotations.rs for how a fixture states its errors.
// Also what gatewise expands to, as that compiler prints it.

#[path = "compile_fail/annotations.rs"]
mod annotations;
#[path = "compile_fail/json.rs"]
mod json;

use annotations::Diagnostic;
use gatewise_tests::compiler;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::time::SystemTime;

/// The compiler and the gatewise proc-macro library that the fixtures use.
struct Compile {
    rustc: PathBuf,
    gatewise: PathBuf,
    deps: PathBuf,
    out_dir: PathBuf,
}

impl Compile {
    /// `name` keeps the output of parallel tests apart.
    fn new(name: &str) -> Compile {
        let exe = std::env::current_exe().expect("no path for the test binary");
        let deps = exe
            .parent()
            .expect("test binary has no folder")
            .to_path_buf();
        let gatewise = newest_gatewise(&deps);
        let out_dir =
            std::env::temp_dir().join(format!("gatewise-tests-{}-{}", name, std::process::id()));
        fs::create_dir_all(&out_dir)
            .unwrap_or_else(|e| panic!("cannot create {}: {}", out_dir.display(), e));
        Compile {
            rustc: PathBuf::from(compiler().rustc),
            gatewise,
            deps,
            out_dir,
        }
    }

    /// The compiler on `file` as a library crate that can use gatewise.
    fn command(&self, file: &Path) -> Command {
        let mut extern_arg = std::ffi::OsString::from("gatewise=");
        extern_arg.push(&self.gatewise);
        let mut deps_arg = std::ffi::OsString::from("dependency=");
        deps_arg.push(&self.deps);
        let mut command = Command::new(&self.rustc);
        command
            .current_dir(file.parent().expect("fixture has no folder"))
            .args([
                "--edition",
                "2021",
                "--crate-type",
                "lib",
                "--crate-name",
                "fixture",
            ])
            .arg("--extern")
            .arg(extern_arg)
            .arg("-L")
            .arg(deps_arg)
            .arg(file_name(file))
            // Fixes the date that two messages show to 2025-02-25.
            .env("CARGO_PKG_NAME", "gatewise-tests")
            .env_remove("RUST_MIN_STACK");
        command
    }

    /// Type-checks `file`. `min_stack` sets RUST_MIN_STACK for the
    /// compiler's own threads.
    fn run(&self, file: &Path, min_stack: Option<usize>) -> Output {
        let mut command = self.command(file);
        command
            .args(["--error-format=json", "--emit=metadata", "--out-dir"])
            .arg(&self.out_dir);
        if let Some(bytes) = min_stack {
            command.env("RUST_MIN_STACK", bytes.to_string());
        }
        self.output(command)
    }

    /// `file` as the compiler prints it once every macro is expanded, an
    /// unstable output that RUSTC_BOOTSTRAP opens on every channel.
    fn expanded(&self, file: &Path) -> String {
        let mut command = self.command(file);
        command
            .arg("-Zunpretty=expanded")
            .env("RUSTC_BOOTSTRAP", "1");
        let output = self.output(command);
        assert!(
            output.status.success(),
            "cannot expand {}: {}",
            file.display(),
            String::from_utf8_lossy(&output.stderr)
        );
        String::from_utf8_lossy(&output.stdout).into_owned()
    }

    fn output(&self, mut command: Command) -> Output {
        command
            .output()
            .unwrap_or_else(|e| panic!("cannot run {}: {}", self.rustc.display(), e))
    }
}

impl Drop for Compile {
    fn drop(&mut self) {
        let _ = fs::remove_dir_all(&self.out_dir);
    }
}

/// The newest gatewise proc-macro library in the folder of the test binary.
fn newest_gatewise(deps: &Path) -> PathBuf {
    let is_gatewise = |name: &str| {
        (name.starts_with("libgatewise-") && (name.ends_with(".so") || name.ends_with(".dylib")))
            || (name.starts_with("gatewise-") && name.ends_with(".dll"))
    };
    let entries =
        fs::read_dir(deps).unwrap_or_else(|e| panic!("cannot list {}: {}", deps.display(), e));
    entries
        .filter_map(Result::ok)
        .filter(|entry| entry.file_name().to_str().map_or(false, is_gatewise))
        .filter_map(|entry| {
            let modified = entry.metadata().and_then(|m| m.modified()).ok()?;
            Some((modified, entry.path()))
        })
        .max_by_key(|(modified, _): &(SystemTime, PathBuf)| *modified)
        .map(|(_, path)| path)
        .unwrap_or_else(|| panic!("no gatewise proc-macro library in {}", deps.display()))
}

/// What one compilation reported.
struct Report {
    errors: Vec<Diagnostic>,
    /// Lines of standard error that are not JSON diagnostics (a crash, a panic).
    other: Vec<String>,
    status: String,
    /// Exit code 0 or 1: the compiler finished on its own.
    finished: bool,
}

/// `file` is the name of the compiled file, whose `source` the spans index.
fn report(output: &Output, file: &str, source: &str) -> Report {
    let mut errors = Vec::new();
    let mut other = Vec::new();
    for line in String::from_utf8_lossy(&output.stderr).lines() {
        match json::parse(line) {
            Ok(value) => {
                if let Some(error) = error_of(&value, file, source) {
                    errors.push(error);
                }
            }
            Err(_) if line.trim().is_empty() => {}
            Err(_) => other.push(line.to_string()),
        }
    }
    Report {
        errors,
        other,
        status: output.status.to_string(),
        finished: matches!(output.status.code(), Some(0) | Some(1)),
    }
}

/// An error diagnostic, with the fixture's text under its primary span.
fn error_of(value: &json::Json, file: &str, source: &str) -> Option<Diagnostic> {
    if value.get("level").and_then(json::Json::as_str) != Some("error") {
        return None;
    }
    let message = value
        .get("message")
        .and_then(json::Json::as_str)?
        .to_string();
    if message.starts_with("aborting due to") {
        return None;
    }
    let spans = value.get("spans").map_or(&[][..], json::Json::elements);
    let primary = spans
        .iter()
        .find(|span| span.get("is_primary").and_then(json::Json::as_bool) == Some(true));
    let primary = match primary {
        Some(primary) => primary,
        None => {
            return Some(Diagnostic {
                line: 0,
                message,
                span: "<no span>".to_string(),
            })
        }
    };
    let number = |key: &str| primary.get(key).and_then(json::Json::as_usize).unwrap_or(0);
    let in_file = primary
        .get("file_name")
        .and_then(json::Json::as_str)
        .unwrap_or("");
    let span = if in_file == file {
        source
            .as_bytes()
            .get(number("byte_start")..number("byte_end"))
            .map(|bytes| String::from_utf8_lossy(bytes).into_owned())
            .unwrap_or_else(|| "<span outside the file>".to_string())
    } else {
        format!("<in {}>", in_file)
    };
    Some(Diagnostic {
        line: number("line_start"),
        message,
        span,
    })
}

fn shorten(text: &str) -> String {
    const LIMIT: usize = 400;
    match text.char_indices().nth(LIMIT) {
        Some((at, _)) => format!("{}... ({} bytes)", &text[..at], text.len()),
        None => text.to_string(),
    }
}

fn file_name(path: &Path) -> String {
    path.file_name()
        .unwrap_or_default()
        .to_string_lossy()
        .into_owned()
}

/// The differences for one fixture; empty when it gave exactly its errors.
fn check_fixture(compile: &Compile, path: &Path) -> Vec<String> {
    let source = match fs::read_to_string(path) {
        Ok(source) => source,
        Err(e) => return vec![format!("cannot read: {}", e)],
    };
    let expected = match annotations::expected(&source) {
        Ok(expected) => expected,
        Err(e) => return vec![format!("bad annotation: {}", e)],
    };
    let report = report(&compile.run(path, None), &file_name(path), &source);
    let mut problems = annotations::diff(&expected, &report.errors);
    if !report.finished {
        problems.push(format!(
            "the compiler did not finish normally: {}",
            report.status
        ));
    }
    if !problems.is_empty() {
        problems.extend(
            report
                .other
                .iter()
                .map(|line| format!("  stderr: {}", shorten(line))),
        );
    }
    problems
}

#[test]
fn fixtures_give_exactly_their_errors() {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures");
    let mut fixtures: Vec<PathBuf> = fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("cannot list {}: {}", dir.display(), e))
        .filter_map(|entry| entry.ok().map(|entry| entry.path()))
        .filter(|path| path.extension() == Some(OsStr::new("rs")))
        .collect();
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());

    let compile = Compile::new("fixtures");
    let mut failed = Vec::new();
    for path in &fixtures {
        let problems = check_fixture(&compile, path);
        let name = file_name(path);
        if problems.is_empty() {
            println!("ok: {}", name);
        } else {
            eprintln!(
                "\nFAILED: fixtures/{} on {}\n{}",
                name,
                compiler(),
                problems.join("\n")
            );
            failed.push(name);
        }
    }
    assert!(
        failed.is_empty(),
        "{} of {} fixtures failed: {} (differences above; gatewise: {})",
        failed.len(),
        fixtures.len(),
        failed.join(", "),
        compile.gatewise.display()
    );
}

/// Writes `source` as a crate of its own and type-checks it.
fn check_generated(
    compile: &Compile,
    name: &str,
    source: &str,
    min_stack: Option<usize>,
) -> Report {
    let path = compile.out_dir.join(name);
    fs::write(&path, source).unwrap_or_else(|e| panic!("cannot write {}: {}", path.display(), e));
    report(&compile.run(&path, min_stack), name, source)
}

fn nested(depth: usize, combinator: &str, inner: &str) -> String {
    format!(
        "{}{}{}",
        format!("{}(", combinator).repeat(depth),
        inner,
        ")".repeat(depth)
    )
}

fn describe(report: &Report) -> String {
    let errors = report.errors.iter().map(|e| shorten(&e.to_string()));
    let other = report.other.iter().map(|line| shorten(line));
    let lines: Vec<String> = errors.chain(other).collect();
    format!("{}\n{}", report.status, lines.join("\n"))
}

// The compiler reads nested groups recursively on its own stack: rustc 1.95
// and 1.97 overflow their default stack at about 11,000 levels even without
// gatewise (1.63 near 40,000), so 10,000 still fits and larger depths need
// RUST_MIN_STACK.
#[test]
fn deeply_nested_selectors() {
    const DEPTH: usize = 10_000;
    let c = compiler();
    // An even number of `not`s around `stable` is `stable`; `any` of one
    // selector is that selector.
    let source = format!(
        "const _: () = assert!(gatewise::cfg!({}) == {});\nconst _: () = assert!(gatewise::cfg!({}) == {});\n",
        nested(DEPTH, "not", "stable"),
        c.stable(),
        nested(DEPTH, "any", "nightly"),
        c.nightly()
    );
    let compile = Compile::new("deep");
    let plain = check_generated(&compile, "deep.rs", &source, None);
    if plain.finished && plain.errors.is_empty() {
        return;
    }
    assert!(
        !plain.finished,
        "wrong answers at depth {}: {}",
        DEPTH,
        describe(&plain)
    );

    // It crashed. If the compiler cannot take this depth even without
    // gatewise (it parses nested groups recursively on its own stack), give
    // it a larger stack and try again; otherwise the crash is gatewise's.
    let control = format!(
        "macro_rules! ignore {{ ($($t:tt)*) => {{ true }} }}\nconst _: bool = ignore!({});\nconst _: bool = ignore!({});\n",
        nested(DEPTH, "not", "stable"),
        nested(DEPTH, "any", "nightly")
    );
    let control = check_generated(&compile, "control.rs", &control, None);
    assert!(
        !control.finished,
        "gatewise crashes at depth {} where the compiler alone does not: {}",
        DEPTH,
        describe(&plain)
    );
    const STACK: usize = 256 << 20;
    println!(
        "note: {} cannot nest {} groups on its default stack; retrying with RUST_MIN_STACK={}",
        c, DEPTH, STACK
    );
    let retried = check_generated(&compile, "deep.rs", &source, Some(STACK));
    assert!(
        retried.finished && retried.errors.is_empty(),
        "depth {} with RUST_MIN_STACK={}: {}",
        DEPTH,
        STACK,
        describe(&retried)
    );
}

// Every compiler gets the allowance, also those whose clippy predates the lint
// (1.78): a lint at a procedural macro's output counts as another crate's, so
// an older clippy does not warn that the allowed lint is unknown.
#[test]
fn allowance_on_every_compiler() {
    let source = "#[gatewise::since(1.0)]\npub fn kept() {}\n\
                  #[gatewise::attr(since(1.0), inline)]\npub fn decorated() {}\n\
                  #[gatewise::attr(since(1.0), const)]\npub fn constant() {}\n\
                  pub fn half(len: usize) -> usize {\n    \
                  gatewise::select! { since(1.0) => len.pow(2), _ => 0 }\n}\n";
    let compile = Compile::new("allowance");
    let path = compile.out_dir.join("allowance.rs");
    fs::write(&path, source).unwrap_or_else(|e| panic!("cannot write {}: {}", path.display(), e));
    let expanded: String = compile
        .expanded(&path)
        .chars()
        .filter(|c| !c.is_whitespace())
        .collect();
    let c = compiler();
    let allowances = expanded
        .matches("#[allow(clippy::incompatible_msrv)]")
        .count();
    assert_eq!(allowances, 4, "on {}:\n{}", c, expanded);
    // The function's body, holding the arm in a match's scrutinee.
    let body = "->usize{match(#[allow(clippy::incompatible_msrv)](len.pow(2)),){(value,)=>value,}}";
    assert!(expanded.contains(body), "on {}:\n{}", c, expanded);
}
