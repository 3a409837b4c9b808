// What the README says of the published package, held against what
// `cargo package --list` packs: the part for users names only files a user
// has, the part for work on gatewise says which of the files it names the
// package leaves out, and nothing it says is left out is packed. Also, the
// README and the changelog use no link reference they do not define.

use std::collections::BTreeSet;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const WORKING_SECTION: &str = "\n## Working on gatewise\n";
const HOLDS: &str = "The published package holds";
const LEAVES_OUT: &str = "It leaves out";

fn root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

fn read(name: &str) -> String {
    let path = root().join(name);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("cannot read {}: {}", path.display(), e))
}

/// The files `cargo package` packs, relative to the root, with `/` between
/// names.
fn packed() -> BTreeSet<String> {
    // The cargo that runs the tests, so that each toolchain checks its own.
    let cargo = env::var("CARGO").unwrap_or_else(|_| "cargo".to_string());
    let output = Command::new(&cargo)
        .args(["package", "--list", "--allow-dirty"])
        .current_dir(root())
        .output()
        .unwrap_or_else(|e| panic!("cannot run {}: {}", cargo, e));
    assert!(
        output.status.success(),
        "`cargo package --list` failed:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8_lossy(&output.stdout)
        .lines()
        .map(|line| line.trim().replace('\\', "/"))
        .filter(|line| !line.is_empty())
        .collect()
}

/// The text outside fenced code blocks.
fn prose(markdown: &str) -> String {
    let mut fenced = false;
    let mut text = String::new();
    for line in markdown.lines() {
        if line.trim_start().starts_with("```") {
            fenced = !fenced;
        } else if !fenced {
            text.push_str(line);
            text.push('\n');
        }
    }
    text
}

/// The inline code spans of prose, and the prose with each span replaced by
/// a space.
fn code_spans(prose: &str) -> (Vec<String>, String) {
    let (mut spans, mut rest) = (Vec::new(), String::new());
    let mut text = prose;
    while let Some(start) = text.find('`') {
        rest.push_str(&text[..start]);
        let ticks = text[start..].len() - text[start..].trim_start_matches('`').len();
        let body = &text[start + ticks..];
        // Closed by a run of exactly as many backticks.
        let mut end = None;
        let mut from = 0;
        while let Some(at) = body[from..].find('`') {
            let at = from + at;
            let run = body[at..].len() - body[at..].trim_start_matches('`').len();
            if run == ticks {
                end = Some(at);
                break;
            }
            from = at + run;
        }
        match end {
            Some(at) => {
                spans.push(body[..at].trim().to_string());
                rest.push(' ');
                text = &body[at + ticks..];
            }
            None => {
                rest.push_str(&text[start..start + ticks]);
                text = body;
            }
        }
    }
    rest.push_str(text);
    (spans, rest)
}

/// The code spans that name a file or folder of this checkout, as written
/// but without a trailing `/`.
fn named_paths(markdown: &str) -> Vec<String> {
    let root = root();
    let mut paths: Vec<String> = code_spans(&prose(markdown))
        .0
        .into_iter()
        .map(|span| span.trim_end_matches('/').to_string())
        .filter(|span| {
            !span.is_empty()
                && !span.contains(char::is_whitespace)
                && !span.starts_with('/')
                && span.split('/').all(|name| name != "." && name != "..")
                && root.join(span).exists()
        })
        .collect();
    paths.sort();
    paths.dedup();
    paths
}

fn is_packed(path: &str, packed: &BTreeSet<String>) -> bool {
    let folder = format!("{}/", path);
    packed.contains(path) || packed.iter().any(|file| file.starts_with(&folder))
}

/// The files under a path of the checkout, relative to the root.
fn files_under(path: &str) -> Vec<String> {
    let root = root();
    let mut files = Vec::new();
    let mut pending = vec![path.to_string()];
    while let Some(name) = pending.pop() {
        let full = root.join(&name);
        if !full.is_dir() {
            files.push(name);
            continue;
        }
        let entries = fs::read_dir(&full).unwrap_or_else(|e| panic!("cannot list {}: {}", name, e));
        for entry in entries {
            let entry = entry.unwrap_or_else(|e| panic!("cannot list {}: {}", name, e));
            pending.push(format!("{}/{}", name, entry.file_name().to_string_lossy()));
        }
    }
    files
}

/// The paragraph of the working section that says what the package holds,
/// split into what it holds and what it leaves out.
fn package_paragraph(readme: &str) -> (String, String) {
    let working = &readme[readme.find(WORKING_SECTION).expect("a working section")..];
    let start = working
        .find(HOLDS)
        .expect("a sentence on what the package holds");
    let paragraph = &working[start..];
    let paragraph = &paragraph[..paragraph.find("\n\n").unwrap_or(paragraph.len())];
    let split = paragraph
        .find(LEAVES_OUT)
        .expect("a sentence on what the package leaves out");
    (
        paragraph[..split].to_string(),
        paragraph[split..].to_string(),
    )
}

#[test]
fn the_readme_names_for_users_only_files_the_package_holds() {
    let readme = read("README.md");
    let users = &readme[..readme.find(WORKING_SECTION).expect("a working section")];
    let packed = packed();
    let missing: Vec<String> = named_paths(users)
        .into_iter()
        .filter(|path| !is_packed(path, &packed))
        .collect();
    assert!(
        missing.is_empty(),
        "named for users, but not in the package: {:?}",
        missing
    );
}

#[test]
fn the_readme_says_what_the_package_holds_and_leaves_out() {
    let readme = read("README.md");
    let packed = packed();
    let (holds, leaves_out) = package_paragraph(&readme);
    let (held, left_out) = (named_paths(&holds), named_paths(&leaves_out));
    assert!(
        !held.is_empty() && !left_out.is_empty(),
        "{}{}",
        holds,
        leaves_out
    );

    for path in &held {
        let unpacked: Vec<String> = files_under(path)
            .into_iter()
            .filter(|file| !packed.contains(file))
            .collect();
        assert!(
            unpacked.is_empty(),
            "`{}` is said to be in the package, but these are not: {:?}",
            path,
            unpacked
        );
    }
    for path in &left_out {
        assert!(
            !is_packed(path, &packed),
            "`{}` is said to be left out, but is in the package",
            path
        );
    }

    // Every other file named for work on gatewise is in the package or in
    // what the README says it leaves out.
    let working = &readme[readme.find(WORKING_SECTION).expect("a working section")..];
    let declared = |path: &str| {
        left_out
            .iter()
            .any(|out| path == out || path.starts_with(&format!("{}/", out)))
    };
    let undeclared: Vec<String> = named_paths(working)
        .into_iter()
        .filter(|path| !is_packed(path, &packed) && !declared(path))
        .collect();
    assert!(
        undeclared.is_empty(),
        "named, left out of the package, and not said to be: {:?}",
        undeclared
    );

    // And every part of the source at the top is packed or said to be left
    // out, so that a new folder is not left out without a word. Build
    // outputs and hidden files aside.
    let mut unsaid = Vec::new();
    for entry in fs::read_dir(root()).expect("the root") {
        let name = entry
            .expect("the root")
            .file_name()
            .to_string_lossy()
            .into_owned();
        let output = name == "target" || name.starts_with("build-") || name == "Cargo.lock";
        if !output
            && !name.starts_with('.')
            && !is_packed(&name, &packed)
            && !left_out.contains(&name)
        {
            unsaid.push(name);
        }
    }
    assert!(
        unsaid.is_empty(),
        "left out of the package without a word: {:?}",
        unsaid
    );
}

#[test]
fn link_references_are_defined() {
    for name in ["README.md", "CHANGELOG.md"] {
        let text = code_spans(&prose(&read(name))).1;
        let defined: BTreeSet<String> = text
            .lines()
            .filter_map(|line| {
                let line = line.trim_start();
                let label = line.strip_prefix('[')?.split_once("]:")?.0;
                Some(label.to_lowercase())
            })
            .collect();
        let mut undefined = Vec::new();
        let mut rest = text.as_str();
        while let Some(open) = rest.find('[') {
            let after = &rest[open + 1..];
            let close = match after.find(']') {
                Some(close) => close,
                None => break,
            };
            let (label, next) = (&after[..close], &after[close + 1..]);
            // An inline link, a definition, or a reference to a definition.
            if !next.starts_with('(') && !next.starts_with(':') {
                let reference = match next.strip_prefix('[') {
                    Some(full) => full
                        .split(']')
                        .next()
                        .filter(|r| !r.is_empty())
                        .unwrap_or(label),
                    None => label,
                };
                if !defined.contains(&reference.to_lowercase()) {
                    undefined.push(reference.to_string());
                }
            }
            rest = &after[close + 1..];
        }
        assert!(
            undefined.is_empty(),
            "{}: undefined link references: {:?}",
            name,
            undefined
        );
    }
}
