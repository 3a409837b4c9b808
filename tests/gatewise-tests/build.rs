// Tells the tests which compiler builds them, so that they can work out the
// answer of every selector on their own, and writes the selectors that depend
// on that compiler (its own release number and commit date) as source text for
// tests/cfg.rs to include. The compiler is read as gatewise's build script
// reads it, by the same module; the tests read the exported lines themselves,
// and the version read here serves to spell the generated selectors and the
// first line the `facts` example must print (examples/expected_facts.rs).

// Only the lines for the library's host go unused here.
#[allow(dead_code)]
#[path = "../../build/rustc_version.rs"]
mod rustc_version;
#[allow(dead_code)]
#[path = "../../build/text.rs"]
mod text;

use std::cell::RefCell;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{self, Command};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../../build/rustc_version.rs");
    println!("cargo:rerun-if-changed=../../build/text.rs");
    // As the library's build script: cargo's fingerprint holds the compiler.

    // The output the version was read from, for the lines the tests read.
    let read = RefCell::new(String::new());
    let run = |words: &[OsString]| match Command::new(&words[0]).args(&words[1..]).output() {
        Ok(output) if output.status.success() => {
            let text = String::from_utf8_lossy(&output.stdout).into_owned();
            *read.borrow_mut() = text.clone();
            Ok(text)
        }
        Ok(output) => Err(format!("`{:?}` failed: {}", words, output.status)),
        Err(e) => Err(format!("cannot run `{:?}`: {}", words, e)),
    };
    let version = rustc_version::probe(env::var_os("RUSTC"), env::var_os("RUSTC_WRAPPER"), &run)
        .unwrap_or_else(|e| fail(&e));
    let text = read.into_inner();
    let release = rustc_version::field(&text, "release").unwrap_or("");
    let commit_date = rustc_version::field(&text, "commit-date").unwrap_or("");

    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    println!("cargo:rustc-env=GATEWISE_TESTS_RUSTC={}", rustc);
    println!("cargo:rustc-env=GATEWISE_TESTS_RELEASE={}", release);
    println!("cargo:rustc-env=GATEWISE_TESTS_COMMIT_DATE={}", commit_date);
    println!("cargo:rustc-env=GATEWISE_TESTS_MINOR={}", version.minor);
    println!(
        "cargo:rustc-env=GATEWISE_TESTS_CHANNEL={}",
        version.channel.name()
    );

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap_or_else(|| fail("no OUT_DIR")));
    let path = out_dir.join("current_compiler.rs");
    let cases = current_compiler_cases(release, commit_date, &version);
    if let Err(e) = fs::write(&path, cases) {
        fail(&format!("cannot write {}: {}", path.display(), e));
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}

/// A function `current_compiler_cases(c: &Compiler) -> Vec<Case>` built with
/// the `selectors!` table macro of tests/cfg.rs: selectors at, just above and
/// just below the compiler's own release and date, each with its expectation.
fn current_compiler_cases(
    release: &str,
    commit_date: &str,
    version: &rustc_version::Version,
) -> String {
    let (m, p) = (version.minor, version.patch);
    // Any date will do for a compiler without one (its answers do not depend
    // on it); a real nightly gets its own date and its neighbours.
    let (y, mo, d) = match &version.date {
        Some(date) => (date.year, date.month, date.day),
        None => (2025, 2, 25),
    };
    // Neighbours in the order of (year, month, day), which is all a date
    // bound looks at.
    let later = if d < 31 {
        (y, mo, d + 1)
    } else if mo < 12 {
        (y, mo + 1, 1)
    } else {
        (y + 1, 1, 1)
    };
    let earlier = if d > 1 {
        (y, mo, d - 1)
    } else if mo > 1 {
        (y, mo - 1, 31)
    } else {
        (y - 1, 12, 31)
    };
    let date_text = |(y, mo, d): (u32, u32, u32)| format!("{:04}-{:02}-{:02}", y, mo, d);
    let date_args = |(y, mo, d): (u32, u32, u32)| format!("{}, {}, {}", y, mo, d);
    let (now, next, prev) = (date_text((y, mo, d)), date_text(later), date_text(earlier));
    let (now_a, next_a, prev_a) = (date_args((y, mo, d)), date_args(later), date_args(earlier));
    let below = m.saturating_sub(1);

    let mut rows = vec![
        format!("(since(1.{m})) => c.since({m}, None)"),
        format!("(since(1.{n})) => c.since({n}, None)", n = m + 1),
        format!("(since(1.{below})) => c.since({below}, None)"),
        format!("(before(1.{m})) => !c.since({m}, None)"),
        format!("(before(1.{n})) => !c.since({n}, None)", n = m + 1),
        format!("(since(1.{m}.{p})) => c.since({m}, Some({p}))"),
        format!("(since(1.{m}.{q})) => c.since({m}, Some({q}))", q = p + 1),
        format!("(before(1.{m}.{q})) => !c.since({m}, Some({q}))", q = p + 1),
        format!("(since(1.{m} . {p})) => c.since({m}, Some({p}))"),
        format!("(since(1.0{m})) => c.since({m}, None)"),
        format!("(stable(1.{m})) => c.is_stable({m}, None)"),
        format!("(stable(1.{m}.{p})) => c.is_stable({m}, Some({p}))"),
        format!(
            "(stable(1.{m}.{q})) => c.is_stable({m}, Some({q}))",
            q = p + 1
        ),
        format!("(stable(1.{below})) => c.is_stable({below}, None)"),
        format!("(stable(1.{n})) => c.is_stable({n}, None)", n = m + 1),
        format!(
            "(all(since(1.{m}), before(1.{n}))) => c.since({m}, None) && !c.since({n}, None)",
            n = m + 1
        ),
        format!("(since({now})) => c.since_date({now_a})"),
        format!("(since({next})) => c.since_date({next_a})"),
        format!("(since({prev})) => c.since_date({prev_a})"),
        format!("(before({now})) => !c.since_date({now_a})"),
        format!("(before({next})) => !c.since_date({next_a})"),
        format!("(nightly({now})) => c.is_nightly_of({now_a})"),
        format!("(nightly({next})) => c.is_nightly_of({next_a})"),
        format!("(nightly({prev})) => c.is_nightly_of({prev_a})"),
    ];
    if p > 0 {
        rows.push(format!(
            "(stable(1.{m}.{o})) => c.is_stable({m}, Some({o}))",
            o = p - 1
        ));
    }
    format!(
        "// Generated by build.rs for rustc {} (commit date `{}`).\n\
         fn current_compiler_cases(c: &Compiler) -> Vec<Case> {{\n    selectors![\n        {},\n    ]\n}}\n",
        release,
        commit_date,
        rows.join(",\n        ")
    )
}
