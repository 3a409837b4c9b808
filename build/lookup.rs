// Where the build script reads a tool's variable: the first of `VAR_<host>`,
// `VAR_<host with underscores>`, `HOST_VAR` and `VAR` that is set, even if
// empty. The core is built for the host, never for the target.

use crate::text::{concat, split_at_byte};

/// Reads one environment variable; `None` when unset.
pub type Env<'a> = &'a dyn Fn(&str) -> Option<String>;

/// Adds the names `var` is looked up under for `host`, in the order they
/// are tried.
pub fn push_names(names: &mut Vec<String>, var: &str, host: &str) {
    names.push(concat(&[var, "_", host]));
    // `-` is never part of a longer UTF-8 sequence, so the pieces between
    // are whole.
    let mut underscored = concat(&[var, "_"]);
    let mut rest = host;
    while let Some((piece, more)) = split_at_byte(rest, b'-') {
        underscored.push_str(piece);
        underscored.push('_');
        rest = more;
    }
    underscored.push_str(rest);
    names.push(underscored);
    names.push(concat(&["HOST_", var]));
    names.push(String::from(var));
}

/// The name and value of the first of `var`'s names that is set; each name
/// is added to `watched`, for rerun-if-env-changed.
pub fn lookup(
    var: &str,
    host: &str,
    env: Env,
    watched: &mut Vec<String>,
) -> Option<(String, String)> {
    let first = watched.len();
    push_names(watched, var, host);
    for name in &watched[first..] {
        if let Some(value) = env(name) {
            return Some((name.clone(), value));
        }
    }
    None
}
