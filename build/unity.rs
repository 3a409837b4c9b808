// The sources of the core, found under src/ and put in one unity file.

use crate::text::{concat, ends, lossy, push_display};
use std::fs;
use std::path::Path;

/// The translation units `src/*/*.cpp`, relative to `src` (`expr/expr.cpp`)
/// and sorted, so that the units are the same on every machine; and what the
/// build reads under `src`, for `rerun-if-changed`. Source names that are not
/// UTF-8, or that could not be written into an `#include` line, are skipped.
/// Watched are each folder that holds no Rust (so that a file added to it
/// counts too), and in those that do (`lib`, `bridge`) each C++ file and
/// list, so that an edit of the Rust beside them does not compile the core
/// again.
pub fn scan(src: &Path) -> Result<(Vec<String>, Vec<String>), String> {
    let mut sources = Vec::new();
    let mut watched = Vec::new();
    let folders = match fs::read_dir(src) {
        Ok(folders) => folders,
        Err(e) => {
            let mut message = concat(&["cannot list ", &lossy(src), ": "]);
            push_display(&mut message, &e);
            return Err(message);
        }
    };
    for folder in folders {
        // Anything that cannot be listed is no folder of sources.
        let folder = match folder {
            Ok(folder) => folder,
            Err(_) => continue,
        };
        let path = folder.path();
        let files = match fs::read_dir(path.as_path()) {
            Ok(files) => files,
            Err(_) => continue,
        };
        let folder_name = folder.file_name();
        let first = watched.len();
        let mut rust = false;
        for file in files {
            let file = match file {
                Ok(file) => file,
                Err(_) => continue,
            };
            let shown = lossy(&file.path());
            if ends(&shown, ".rs") {
                rust = true;
            } else if ends(&shown, ".cpp") || ends(&shown, ".h") || ends(&shown, ".def") {
                watched.push(shown);
            }
            let file_name = file.file_name();
            if let (Some(folder), Some(file)) = (folder_name.to_str(), file_name.to_str()) {
                let name = concat(&[folder, "/", file]);
                if ends(file, ".cpp") && includable(&name) {
                    sources.push(name);
                }
            }
        }
        if !rust {
            watched.truncate(first);
            watched.push(lossy(&path));
        }
    }
    // An insertion sort: a dozen names, and far less code than the slice sorts.
    let mut i = 1;
    while i < sources.len() {
        let moved = sources.remove(i);
        let mut j = i;
        while j > 0 && after(sources[j - 1].as_bytes(), moved.as_bytes()) {
            j -= 1;
        }
        sources.insert(j, moved);
        i += 1;
    }
    Ok((sources, watched))
}

// Whether `a` sorts after `b`, byte by byte.
fn after(a: &[u8], b: &[u8]) -> bool {
    let mut i = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            return a[i] > b[i];
        }
        i += 1;
    }
    a.len() > b.len()
}

fn includable(name: &str) -> bool {
    for &byte in name.as_bytes() {
        if byte == b'"' || byte == b'\\' || byte < b' ' {
            return false;
        }
    }
    true
}

/// The text of the unity file, which includes every source in order: one
/// unit with every compiler, as build/tuning.rs says why. The sources
/// therefore must not clash when included together (names in anonymous
/// namespaces). The unit names them relative to `-Isrc`, so its text is the
/// same in every target folder and a compiler cache finds it again; and it
/// includes them only under a C++20 compiler, so an older standard gives one
/// error, not hundreds.
pub fn unit(sources: &[String]) -> String {
    let mut text = String::from(UNIT_START);
    let mut i = 0;
    while i < sources.len() {
        text.push_str("#include \"");
        text.push_str(&sources[i]);
        text.push_str("\"\n");
        i += 1;
    }
    text.push_str(UNIT_END);
    text
}

const UNIT_START: &str = "#include \"base/standard.h\"\n#ifdef GATEWISE_CXX20\n";
const UNIT_END: &str = "#endif\n";
