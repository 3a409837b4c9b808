// What the crate's cargo features change in the core's build.

/// The cargo feature `msrv`: only with it are the sources of src/msrv/
/// compiled, and `GATEWISE_MSRV=1` tells the rest of the core that they are;
/// without it, no user pays for them.
pub fn apply_msrv(enabled: bool, sources: &mut Vec<String>, defines: &mut Vec<String>) {
    if enabled {
        defines.push(String::from("-DGATEWISE_MSRV=1"));
    } else {
        sources.retain(|source| !source.starts_with("msrv/"));
    }
}
