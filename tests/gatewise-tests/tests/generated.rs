// The Rust files generated from src/bridge/bridge.def and src/lib/macros.def are
// committed, so that the build script has nothing to generate. This fails
// while one of them is not what the generator writes from the lists today;
// `cargo run -p gatewise-generate` rewrites them.

#[allow(dead_code)]
#[path = "../../../tools/generate/src/codegen.rs"]
mod codegen;

use std::fs;
use std::path::Path;

#[test]
fn the_build_script_checks_every_generated_file() {
    let root = &Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let outputs = codegen::generate(root).unwrap_or_else(|message| panic!("{}", message));
    let written: Vec<&str> = outputs.iter().map(|output| output.path).collect();
    assert_eq!(written, codegen::lists::GENERATED);
    assert_eq!(codegen::lists::check(root), Ok(()));
}

#[test]
fn committed_files_are_up_to_date() {
    let root = &Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let outputs = codegen::generate(root).unwrap_or_else(|message| panic!("{}", message));
    let mut stale = Vec::new();
    for output in &outputs {
        let committed = fs::read_to_string(root.join(output.path)).unwrap_or_default();
        if committed == output.text {
            continue;
        }
        // The first differing line, to show what changed.
        let mut ours = output.text.lines();
        let mut theirs = committed.lines();
        let mut number = 1;
        loop {
            let (want, have) = (ours.next(), theirs.next());
            if want.is_none() && have.is_none() {
                stale.push(format!("{}: differs in line endings", output.path));
                break;
            }
            if want != have {
                stale.push(format!(
                    "{}:{}: is {:?}, the generator writes {:?}",
                    output.path,
                    number,
                    have.unwrap_or("<end of file>"),
                    want.unwrap_or("<end of file>")
                ));
                break;
            }
            number += 1;
        }
    }
    assert!(
        stale.is_empty(),
        "generated files are out of date; run `{}`:\n{}",
        codegen::COMMAND,
        stale.join("\n")
    );
}
