// Which Rust compiler is building us, read from `rustc -vV`. Pure functions
// only: build.rs runs the command (and so does the test crate's, which reads
// the compiler by this module too), the tests feed canned outputs. The text is
// read with byte loops, not `lines`, `split_once`, `trim` and their kin, and
// messages are put together without `format!`: each string search or
// formatting of std that the build script uses is more code for every clean
// build to compile.

use crate::text::{concat, split_at_byte, trim};
use std::ffi::OsString;

// Comparing and printing these serve the tests; the build script does without.
#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub enum Channel {
    Stable,
    Beta,
    Nightly,
    Dev,
}

impl Channel {
    /// The name of the boundary's `CompilerChannel` enumerator for this
    /// channel, by which the library's host reads it: a name it does not know
    /// fails the library's compile.
    pub fn name(&self) -> &'static str {
        match self {
            Channel::Stable => "Stable",
            Channel::Beta => "Beta",
            Channel::Nightly => "Nightly",
            Channel::Dev => "Dev",
        }
    }
}

#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub struct Date {
    pub year: u32,
    pub month: u32,
    pub day: u32,
}

#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub struct Version {
    pub minor: u32,
    pub patch: u32,
    pub channel: Channel,
    /// The commit date, for a nightly only.
    pub date: Option<Date>,
}

/// The command that runs the compiler as cargo runs it for this package:
/// `RUSTC_WRAPPER` first, then the compiler, then `-vV`. An unset or empty
/// variable counts as absent. `RUSTC_WORKSPACE_WRAPPER` is not used: cargo
/// never applies it to a dependency, and the wrapper it names for the
/// workspace's own crates (clippy-driver) runs the same compiler.
pub fn probe_command(rustc: Option<OsString>, wrapper: Option<OsString>) -> Vec<OsString> {
    let mut command = Vec::new();
    push_present(&mut command, wrapper);
    if !push_present(&mut command, rustc) {
        command.push(OsString::from("rustc"));
    }
    command.push(OsString::from("-vV"));
    command
}

/// Reads the version of the compiler cargo runs, with `run` running a
/// command and giving its output. Some caching wrappers refuse `-vV`; one
/// that fails the probe is dropped and the compiler asked again alone.
pub fn probe(
    rustc: Option<OsString>,
    wrapper: Option<OsString>,
    run: &dyn Fn(&[OsString]) -> Result<String, String>,
) -> Result<Version, String> {
    let alone = match &wrapper {
        Some(wrapper) if !wrapper.is_empty() => Some(probe_command(rustc.clone(), None)),
        _ => None,
    };
    let first = match run(&probe_command(rustc, wrapper)) {
        Ok(output) => parse(&output),
        Err(e) => Err(e),
    };
    match (first, alone) {
        (Err(_), Some(alone)) => match run(&alone) {
            Ok(output) => parse(&output),
            Err(e) => Err(e),
        },
        (result, _) => result,
    }
}

fn push_present(command: &mut Vec<OsString>, value: Option<OsString>) -> bool {
    match value {
        Some(value) if !value.is_empty() => {
            command.push(value);
            true
        }
        _ => false,
    }
}

/// Reads the output of `rustc -vV`.
pub fn parse(output: &str) -> Result<Version, String> {
    let release = match field(output, "release") {
        Some(release) => release,
        None => {
            return Err(concat(&[
                "no `release:` line in the output of `rustc -vV`:\n",
                trim(output),
            ]))
        }
    };
    let (numbers, tag) = match split_at_byte(release, b'-') {
        Some((numbers, tag)) => (numbers, Some(tag)),
        None => (release, None),
    };
    let mut parts = [0; 3];
    let mut count = 0;
    let mut rest = Some(numbers);
    while let Some(text) = rest {
        let part = match split_at_byte(text, b'.') {
            Some((part, more)) => {
                rest = Some(more);
                part
            }
            None => {
                rest = None;
                text
            }
        };
        match number(part) {
            Some(n) if count < 3 => parts[count] = n,
            _ => return Err(unreadable(release, "expected MAJOR.MINOR.PATCH")),
        }
        count += 1;
    }
    if count != 3 {
        return Err(unreadable(release, "expected MAJOR.MINOR.PATCH"));
    }
    if parts[0] != 1 {
        return Err(unreadable(release, "the major version is not 1"));
    }

    let mut date = None;
    let channel = match tag {
        None => Channel::Stable,
        Some("beta") => Channel::Beta,
        Some(tag) if is_beta_number(tag) => Channel::Beta,
        Some("dev") => Channel::Dev,
        // Distribution builds of a nightly carry no commit date: nothing to
        // compare a date against, so they count as local builds.
        Some("nightly") => match field(output, "commit-date") {
            None | Some("unknown") => Channel::Dev,
            Some(text) => {
                date = parse_date(text);
                if date.is_none() {
                    return Err(concat(&[
                        "cannot read the compiler's commit date `commit-date: ",
                        text,
                        "`",
                    ]));
                }
                Channel::Nightly
            }
        },
        Some(_) => return Err(unreadable(release, "unknown pre-release tag")),
    };
    Ok(Version {
        minor: parts[1],
        patch: parts[2],
        channel,
        date,
    })
}

// `beta.N`.
fn is_beta_number(tag: &str) -> bool {
    match split_at_byte(tag, b'.') {
        Some((beta, n)) => beta == "beta" && number(n).is_some(),
        None => false,
    }
}

fn unreadable(release: &str, why: &str) -> String {
    concat(&[
        "cannot read the compiler version `release: ",
        release,
        "`: ",
        why,
    ])
}

impl Version {
    /// Adds the `cargo:rustc-env=GATEWISE_RUSTC_*` lines that tell the
    /// library's host which compiler this is, each ending in a newline; the
    /// date is 0-0-0 but for a nightly.
    pub fn push_rustc_env(self, lines: &mut String) {
        let (year, month, day) = match self.date {
            Some(date) => (date.year, date.month, date.day),
            None => (0, 0, 0),
        };
        push_number(lines, "MINOR", self.minor);
        push_number(lines, "PATCH", self.patch);
        push_number(lines, "YEAR", year);
        push_number(lines, "MONTH", month);
        push_number(lines, "DAY", day);
        lines.push_str("cargo:rustc-env=GATEWISE_RUSTC_CHANNEL=");
        lines.push_str(self.channel.name());
        lines.push('\n');
    }
}

// Adds `cargo:rustc-env=GATEWISE_RUSTC_<name>=<value>`.
fn push_number(lines: &mut String, name: &str, value: u32) {
    let mut digits = [0; 10];
    let mut start = digits.len();
    let mut rest = value;
    loop {
        start -= 1;
        digits[start] = b'0' + (rest % 10) as u8;
        rest /= 10;
        if rest == 0 {
            break;
        }
    }
    lines.push_str("cargo:rustc-env=GATEWISE_RUSTC_");
    lines.push_str(name);
    lines.push('=');
    while start < digits.len() {
        lines.push(digits[start] as char);
        start += 1;
    }
    lines.push('\n');
}

/// The value of the line `name: value` of `rustc -vV`.
pub fn field<'a>(output: &'a str, name: &str) -> Option<&'a str> {
    let mut rest = output;
    loop {
        let line = match split_at_byte(rest, b'\n') {
            Some((line, more)) => {
                rest = more;
                line
            }
            None => {
                let line = rest;
                rest = "";
                line
            }
        };
        if let Some((key, value)) = split_at_byte(line, b':') {
            if trim(key) == name {
                return Some(trim(value));
            }
        }
        if rest.is_empty() {
            return None;
        }
    }
}

// Up to nine digits, and nothing else: u32's parser would also take "+1".
fn number(text: &str) -> Option<u32> {
    if text.is_empty() || text.len() > 9 {
        return None;
    }
    let mut value = 0;
    for &byte in text.as_bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
        value = value * 10 + (byte - b'0') as u32;
    }
    Some(value)
}

// YYYY-MM-DD, with a month and a day in range.
fn parse_date(text: &str) -> Option<Date> {
    let bytes = text.as_bytes();
    if bytes.len() != 10 || bytes[4] != b'-' || bytes[7] != b'-' {
        return None;
    }
    let numbers = (
        number(&text[0..4]),
        number(&text[5..7]),
        number(&text[8..10]),
    );
    match numbers {
        (Some(year), Some(month), Some(day))
            if matches!(month, 1..=12) && matches!(day, 1..=31) =>
        {
            Some(Date { year, month, day })
        }
        _ => None,
    }
}
