// The files tools/generate writes from the lists of the C++ core are
// committed, so the build generates nothing; each records the hash of every
// list it was made from, in a line of its own:
//
//   // List hash of src/bridge/bridge.def: 0x5133a1d62c714e20
//
// The tests fail while a list no longer hashes to what its file records: a
// stale host table would call the core's functions with the wrong arguments.
// Users' builds do not check: the published sources cannot be stale.

use std::fs;
use std::path::Path;

/// The generated files, from the crate's root.
pub const GENERATED: &[&str] = &[
    "src/bridge/bridge_generated.rs",
    "src/bridge/layout_generated.h",
    "src/lib/macros_generated.rs",
];

/// What starts the line that records a list's hash.
pub const HASH_LINE: &str = "// List hash of ";

/// FNV-1a of the bytes but carriage returns, so a checkout with CRLF line
/// ends agrees.
pub fn hash(bytes: &[u8]) -> u64 {
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    for &byte in bytes {
        if byte != b'\r' {
            hash = (hash ^ byte as u64).wrapping_mul(0x0100_0000_01b3);
        }
    }
    hash
}

/// Fails for the first list under `root` that changed after the file made
/// from it was written, or a generated file that cannot be read. Plain loops
/// over bytes.
pub fn check(root: &Path) -> Result<(), String> {
    for generated in GENERATED {
        let text = read(root, generated)?;
        let mut start = 0;
        while start < text.len() {
            let mut end = start;
            while end < text.len() && text[end] != b'\n' {
                end += 1;
            }
            if let Some((list, recorded)) = recorded_hash(&text[start..end]) {
                if hash(&read(root, list)?) != recorded {
                    let mut message = String::from(list);
                    message += " changed after ";
                    message += generated;
                    message += " was written: run `cargo run -p gatewise-generate`";
                    return Err(message);
                }
            }
            start = end + 1;
        }
    }
    Ok(())
}

/// The list and the hash a line records, if it is such a line: the prefix,
/// the list's path, then `: 0x` and sixteen hex digits.
fn recorded_hash(mut line: &[u8]) -> Option<(&str, u64)> {
    if line.last() == Some(&b'\r') {
        line = &line[..line.len() - 1];
    }
    let prefix = HASH_LINE.as_bytes();
    if line.len() < prefix.len() + 20 || &line[..prefix.len()] != prefix {
        return None;
    }
    let mut value = 0;
    for &digit in &line[line.len() - 16..] {
        let nibble = match digit {
            b'0'..=b'9' => digit - b'0',
            b'a'..=b'f' => digit - b'a' + 10,
            _ => return None,
        };
        value = value << 4 | nibble as u64;
    }
    let list = std::str::from_utf8(&line[prefix.len()..line.len() - 20]).ok()?;
    Some((list, value))
}

fn read(root: &Path, path: &str) -> Result<Vec<u8>, String> {
    match fs::read(root.join(path)) {
        Ok(bytes) => Ok(bytes),
        Err(error) => {
            let mut message = String::from("cannot read ");
            message += path;
            message += ": ";
            message += &error.to_string();
            Err(message)
        }
    }
}
