// The core's archive as the build script writes it on Linux: the common `ar`
// format with the one object and nothing else, no symbol index, so the
// library links it whole (`+whole-archive`). Written here rather than by GNU
// ar, which loads every linker plugin installed before it does anything,
// LLVM's among them: some 12 ms of every clean build, on its critical path.

use crate::text::{concat, lossy, push_display};
use std::fs;
use std::path::Path;

/// The link modifiers the archive needs: with no symbol index, a linker pulls
/// nothing from it unless it takes every member.
pub const LINK_MODIFIERS: &str = ":+whole-archive";

/// The archive's start and its member's header up to the size: the member
/// `unit.o`, its date, owner and group zero (a rebuild writes the same
/// bytes), its mode 644, each field padded with spaces.
const START: &[u8] = b"!<arch>\nunit.o/         0           0     0     644     ";

/// Writes the object at `object` into a new archive at `archive`, as the
/// member `unit.o`.
pub fn write(archive: &Path, object: &str) -> Result<(), String> {
    let data = match fs::read(object) {
        Ok(data) => data,
        Err(e) => {
            let mut message = concat(&["cannot read ", object, ": "]);
            push_display(&mut message, &e);
            return Err(message);
        }
    };
    // The size, in decimal padded to ten bytes, then the header's end.
    let mut size = String::new();
    push_display(&mut size, &data.len());
    while size.len() < 10 {
        size.push(' ');
    }
    size.push_str("`\n");
    let mut bytes = Vec::with_capacity(START.len() + size.len() + data.len() + 1);
    bytes.extend_from_slice(START);
    bytes.extend_from_slice(size.as_bytes());
    bytes.extend_from_slice(&data);
    // A member ends at an even offset.
    if data.len() % 2 == 1 {
        bytes.push(b'\n');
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
