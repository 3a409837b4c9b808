// What the crate's cargo features change in the core's build.

use crate::text::starts;

/// The cargo feature `msrv`: only with it are the sources of src/msrv/
/// compiled, and `GATEWISE_MSRV=1` tells the rest of the core that they are;
/// without it, no user pays for them.
pub fn apply_msrv(enabled: bool, sources: &mut Vec<String>, defines: &mut Vec<String>) {
    if enabled {
        defines.push(String::from("-DGATEWISE_MSRV=1"));
    } else {
        // A loop rather than `retain` with a closure: less code to compile.
        let mut i = 0;
        while i < sources.len() {
            if starts(sources[i].as_bytes(), b"msrv/") {
                sources.remove(i);
            } else {
                i += 1;
            }
        }
    }
}
