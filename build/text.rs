// The text helpers of the build script. Every clean build compiles them
// without optimisation, so they are plain loops over bytes: each string
// search, iterator chain or `format!` of std would be more code that rustc
// generates and LLVM compiles before the build can start. Messages are put
// together with `concat`, and what only std can print (an `io::Error`, an
// exit status) goes through the one `push_display`.

use std::fmt::{self, Write as _};
use std::path::Path;

/// `path` as text, lossy as a message or an argument can be. Owned: the
/// borrowed `Cow`'s deref would be one more function of std to compile.
pub fn lossy(path: &Path) -> String {
    String::from(path.to_string_lossy())
}

/// The pieces one after the other.
pub fn concat(pieces: &[&str]) -> String {
    let mut text = String::new();
    for piece in pieces {
        text.push_str(piece);
    }
    text
}

/// Adds what `value` displays (an error, an exit status, a number) to `text`.
pub fn push_display(text: &mut String, value: &dyn fmt::Display) {
    // Writing to a `String` cannot fail.
    let _ = write!(text, "{}", value);
}

/// `text` without ASCII white space at either end.
pub fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut end = bytes.len();
    while start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &text[start..end]
}

/// The text before and after the first `byte` of `text`, an ASCII byte
/// (which is never part of a longer UTF-8 sequence, so both are whole).
pub fn split_at_byte(text: &str, byte: u8) -> Option<(&str, &str)> {
    let bytes = text.as_bytes();
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == byte {
            return Some((&text[0..i], &text[i + 1..bytes.len()]));
        }
        i += 1;
    }
    None
}

/// Adds the words of `text`, split at ASCII white space.
pub fn push_words(words: &mut Vec<String>, text: &str) {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut i = 0;
    // White space is ASCII, so the words between are whole UTF-8.
    while i <= bytes.len() {
        if i == bytes.len() || bytes[i].is_ascii_whitespace() {
            if i > start {
                words.push(String::from(&text[start..i]));
            }
            start = i + 1;
        }
        i += 1;
    }
}

/// A program's name without its folder and `.exe`.
pub fn file_stem(path: &[u8]) -> &[u8] {
    let mut start = 0;
    let mut i = 0;
    while i < path.len() {
        if path[i] == b'/' || path[i] == b'\\' {
            start = i + 1;
        }
        i += 1;
    }
    let mut end = path.len();
    if end - start > 4 && matches_at(path, end - 4, b".exe", true) {
        end -= 4;
    }
    &path[start..end]
}

/// Whether `name` is `lower`, ignoring the case of ASCII letters.
pub fn is_named(name: &[u8], lower: &[u8]) -> bool {
    name.len() == lower.len() && matches_at(name, 0, lower, true)
}

/// Whether `part` is at `at` in `bytes`; with `fold`, ignoring the case of
/// ASCII letters in `bytes` (`part` is then lower case).
pub fn matches_at(bytes: &[u8], at: usize, part: &[u8], fold: bool) -> bool {
    if at + part.len() > bytes.len() {
        return false;
    }
    let mut i = 0;
    while i < part.len() {
        let mut byte = bytes[at + i];
        if fold && byte.is_ascii_uppercase() {
            byte += b'a' - b'A';
        }
        if byte != part[i] {
            return false;
        }
        i += 1;
    }
    true
}

pub fn starts(bytes: &[u8], part: &[u8]) -> bool {
    matches_at(bytes, 0, part, false)
}

pub fn ends(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len()
        && matches_at(
            text.as_bytes(),
            text.len() - suffix.len(),
            suffix.as_bytes(),
            false,
        )
}

/// Whether `part` occurs in `bytes`.
pub fn contains(bytes: &[u8], part: &[u8], fold: bool) -> bool {
    let mut i = 0;
    while !part.is_empty() && i + part.len() <= bytes.len() {
        if matches_at(bytes, i, part, fold) {
            return true;
        }
        i += 1;
    }
    false
}
