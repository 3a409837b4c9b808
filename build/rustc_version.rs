// Which Rust compiler is building us, read from `rustc -vV`. Pure functions
// only: build.rs runs the command, the tests feed canned outputs.

use std::ffi::OsString;

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable = 0,
    Beta = 1,
    Nightly = 2,
    Dev = 3,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Date {
    pub year: u32,
    pub month: u32,
    pub day: u32,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Version {
    pub minor: u32,
    pub patch: u32,
    pub channel: Channel,
    /// The commit date, for a nightly only.
    pub date: Option<Date>,
}

/// The command that runs the compiler as cargo runs it: wrappers first (outer
/// `RUSTC_WRAPPER`, then `RUSTC_WORKSPACE_WRAPPER`), then the compiler, then
/// `-vV`. An unset or empty variable counts as absent.
pub fn probe_command(
    rustc: Option<OsString>,
    wrapper: Option<OsString>,
    workspace_wrapper: Option<OsString>,
) -> Vec<OsString> {
    let present = |value: Option<OsString>| value.filter(|v| !v.is_empty());
    let mut command = Vec::new();
    command.extend(present(wrapper));
    command.extend(present(workspace_wrapper));
    command.push(present(rustc).unwrap_or_else(|| "rustc".into()));
    command.push("-vV".into());
    command
}

/// Reads the output of `rustc -vV`.
pub fn parse(output: &str) -> Result<Version, String> {
    let release = field(output, "release").ok_or_else(|| {
        format!(
            "no `release:` line in the output of `rustc -vV`:\n{}",
            output.trim_end()
        )
    })?;
    let bad = |why: &str| {
        format!(
            "cannot read the compiler version `release: {}`: {}",
            release, why
        )
    };

    let (numbers, tag) = match release.split_once('-') {
        Some((numbers, tag)) => (numbers, Some(tag)),
        None => (release, None),
    };
    let parts: Vec<&str> = numbers.split('.').collect();
    let numbers: Vec<u32> = parts.iter().filter_map(|part| number(part)).collect();
    if parts.len() != 3 || numbers.len() != 3 {
        return Err(bad("expected MAJOR.MINOR.PATCH"));
    }
    if numbers[0] != 1 {
        return Err(bad("the major version is not 1"));
    }

    let (channel, date) = match tag {
        None => (Channel::Stable, None),
        Some("beta") => (Channel::Beta, None),
        Some(tag) if tag.strip_prefix("beta.").and_then(number).is_some() => (Channel::Beta, None),
        Some("dev") => (Channel::Dev, None),
        // Distribution builds of a nightly carry no commit date: nothing to
        // compare a date against, so they count as local builds.
        Some("nightly") => match field(output, "commit-date") {
            None | Some("unknown") => (Channel::Dev, None),
            Some(text) => match parse_date(text) {
                Some(date) => (Channel::Nightly, Some(date)),
                None => {
                    return Err(format!(
                        "cannot read the compiler's commit date `commit-date: {}`",
                        text
                    ))
                }
            },
        },
        Some(_) => return Err(bad("unknown pre-release tag")),
    };
    Ok(Version {
        minor: numbers[1],
        patch: numbers[2],
        channel,
        date,
    })
}

impl Version {
    /// The C++ defines that tell the core which compiler this is.
    pub fn defines(&self) -> Vec<String> {
        let date = self.date.unwrap_or(Date {
            year: 0,
            month: 0,
            day: 0,
        });
        vec![
            format!("-DGATEWISE_RUSTC_MINOR={}", self.minor),
            format!("-DGATEWISE_RUSTC_PATCH={}", self.patch),
            format!("-DGATEWISE_RUSTC_CHANNEL={}", self.channel as u32),
            format!("-DGATEWISE_RUSTC_YEAR={}", date.year),
            format!("-DGATEWISE_RUSTC_MONTH={}", date.month),
            format!("-DGATEWISE_RUSTC_DAY={}", date.day),
        ]
    }
}

fn field<'a>(output: &'a str, name: &str) -> Option<&'a str> {
    output.lines().find_map(|line| {
        let (key, value) = line.split_once(':')?;
        if key.trim() == name {
            Some(value.trim())
        } else {
            None
        }
    })
}

// Digits only: u32's parser would also take "+1".
fn number(text: &str) -> Option<u32> {
    if text.is_empty() || !text.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    text.parse().ok()
}

fn parse_date(text: &str) -> Option<Date> {
    let parts: Vec<&str> = text.split('-').collect();
    if parts.len() != 3 || parts[0].len() != 4 || parts[1].len() != 2 || parts[2].len() != 2 {
        return None;
    }
    let date = Date {
        year: number(parts[0])?,
        month: number(parts[1])?,
        day: number(parts[2])?,
    };
    if (1..=12).contains(&date.month) && (1..=31).contains(&date.day) {
        Some(date)
    } else {
        None
    }
}
