// The core's archive as the build script writes it on Linux: the common `ar`
// format, the objects in order and nothing else, no symbol index, so the
// library links it whole (`+whole-archive`). Written here rather than by GNU
// ar, which loads every linker plugin installed before it does anything,
// LLVM's among them: some 12 ms of every clean build, on its critical path.

use crate::text::{concat, lossy, push_display};
use std::fs;
use std::path::Path;

/// The link modifiers the archive needs: with no symbol index, a linker pulls
/// nothing from it unless it takes every member.
pub const LINK_MODIFIERS: &str = ":+whole-archive";

/// Writes the objects at `objects` into a new archive at `archive`, each
/// member named by the object's file name, which must be at most 15 bytes
/// (`unit0.o`).
pub fn write(archive: &Path, objects: &[String]) -> Result<(), String> {
    let mut bytes = Vec::new();
    bytes.extend_from_slice(b"!<arch>\n");
    for object in objects {
        let data = match fs::read(object) {
            Ok(data) => data,
            Err(e) => {
                let mut message = concat(&["cannot read ", object, ": "]);
                push_display(&mut message, &e);
                return Err(message);
            }
        };
        let mut name = String::from(file_name(object));
        name.push('/');
        let mut size = String::new();
        push_display(&mut size, &data.len());
        // The member's header: its fields in decimal, padded with spaces; the
        // date, owner and group zero, so that a rebuild writes the same bytes.
        push_field(&mut bytes, &name, 16);
        push_field(&mut bytes, "0", 12);
        push_field(&mut bytes, "0", 6);
        push_field(&mut bytes, "0", 6);
        push_field(&mut bytes, "644", 8);
        push_field(&mut bytes, &size, 10);
        bytes.extend_from_slice(b"`\n");
        bytes.extend_from_slice(&data);
        // Members start at even offsets.
        if data.len() % 2 == 1 {
            bytes.push(b'\n');
        }
    }
    match fs::write(archive, &bytes) {
        Ok(()) => Ok(()),
        Err(e) => {
            let mut message = concat(&["cannot write ", &lossy(archive), ": "]);
            push_display(&mut message, &e);
            Err(message)
        }
    }
}

// `text` and then spaces, `width` bytes in all.
fn push_field(bytes: &mut Vec<u8>, text: &str, width: usize) {
    bytes.extend_from_slice(text.as_bytes());
    let mut length = text.len();
    while length < width {
        bytes.push(b' ');
        length += 1;
    }
}

// What follows the last `/`.
fn file_name(path: &str) -> &str {
    let bytes = path.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' {
        start -= 1;
    }
    &path[start..]
}
