// The README's layout section gives every folder of src/, tests/ and tools/,
// and build/, a line of its own: this fails when a folder is added, renamed
// or removed without its line.

use std::fs;
use std::path::Path;

/// The folder each line of the section starts with, as in "- `src/base`: ...".
fn listed(readme: &str) -> Vec<String> {
    let start = readme
        .find("\n### Layout\n")
        .expect("README has a layout section");
    let section = &readme[start + 1..];
    let end = section[1..]
        .find("\n#")
        .map_or(section.len(), |end| end + 1);
    section[..end]
        .lines()
        .filter_map(|line| line.strip_prefix("- `"))
        .filter_map(|rest| rest.split('`').next())
        .map(|folder| folder.trim_end_matches('/').to_string())
        .collect()
}

/// The folders in src/, tests/ and tools/, and build/, by their path from the root.
fn folders(root: &Path) -> Vec<String> {
    let mut found = vec!["build".to_string()];
    for parent in ["src", "tests", "tools"] {
        for entry in fs::read_dir(root.join(parent)).unwrap() {
            let entry = entry.unwrap();
            let name = entry.file_name().into_string().unwrap();
            if entry.file_type().unwrap().is_dir() && !name.starts_with('.') {
                found.push(format!("{}/{}", parent, name));
            }
        }
    }
    found.sort();
    found
}

#[test]
fn the_readme_gives_every_folder_one_line() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let readme = fs::read_to_string(root.join("README.md")).unwrap();
    let mut lines = listed(&readme);
    lines.sort();
    let folders = folders(&root);
    let missing: Vec<&String> = folders.iter().filter(|f| !lines.contains(f)).collect();
    let gone: Vec<&String> = lines.iter().filter(|l| !folders.contains(l)).collect();
    assert!(
        missing.is_empty() && gone.is_empty(),
        "README's layout section: no line for {:?}; a line for {:?}, which is no folder",
        missing,
        gone
    );
    let mut once = lines.clone();
    once.dedup();
    assert_eq!(once, lines, "a folder with more than one line");
}

#[test]
fn reads_the_folder_each_line_starts_with() {
    let readme = "# x\n\n### Layout\n\nText.\n\n- `src/a`: one,\n  `src/b` mentioned.\n- `build/` (with `build.rs`): two.\n\n### Cost\n\n- `src/c`: not here.\n";
    assert_eq!(listed(readme), ["src/a", "build"]);
}
