//! Support for the tests through the real compiler: which compiler builds
//! them, read from the `rustc -vV` lines that build.rs exports, and the answer
//! each selector must give on that compiler. This is worked out here on its
//! own, from the compiler's output, so the tests never ask gatewise what to
//! expect of it.

use std::fmt;

/// A calendar date; the derived order compares the year, then the month, then
/// the day.
#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

impl fmt::Display for Date {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    /// A nightly, dated by its commit date.
    Nightly(Date),
    /// A development build, or a nightly without a commit date.
    Dev,
}

/// The compiler that builds the tests.
#[derive(Clone, Copy, Debug)]
pub struct Compiler {
    /// Path of the compiler, as cargo gave it to build.rs.
    pub rustc: &'static str,
    /// The `release:` line of `rustc -vV`, e.g. `1.97.0-nightly`.
    pub release: &'static str,
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
}

/// The compiler these tests are being built with.
pub fn compiler() -> Compiler {
    Compiler::read(
        env!("GATEWISE_TESTS_RUSTC"),
        env!("GATEWISE_TESTS_RELEASE"),
        env!("GATEWISE_TESTS_COMMIT_DATE"),
    )
}

impl Compiler {
    /// Reads the `release:` and `commit-date:` values of `rustc -vV`.
    pub fn read(rustc: &'static str, release: &'static str, commit_date: &str) -> Compiler {
        let (numbers, tag) = match release.split_once('-') {
            Some((numbers, tag)) => (numbers, Some(tag)),
            None => (release, None),
        };
        let numbers: Vec<u16> = numbers
            .split('.')
            .map(|n| n.parse().unwrap_or_else(|_| unreadable(release)))
            .collect();
        if numbers.len() != 3 || numbers[0] != 1 {
            unreadable(release);
        }
        let channel = match tag {
            None => Channel::Stable,
            Some(tag) if tag == "beta" || tag.starts_with("beta.") => Channel::Beta,
            Some("nightly") => match parse_date(commit_date) {
                Some(date) => Channel::Nightly(date),
                None => Channel::Dev,
            },
            Some("dev") => Channel::Dev,
            Some(_) => unreadable(release),
        };
        Compiler {
            rustc,
            release,
            minor: numbers[1],
            patch: numbers[2],
            channel,
        }
    }

    /// `stable`
    pub fn stable(&self) -> bool {
        self.channel == Channel::Stable
    }

    /// `beta`
    pub fn beta(&self) -> bool {
        self.channel == Channel::Beta
    }

    /// `nightly`: any nightly, and development builds.
    pub fn nightly(&self) -> bool {
        matches!(self.channel, Channel::Nightly(_) | Channel::Dev)
    }

    /// `since(1.minor)` or `since(1.minor.patch)`, on every channel.
    pub fn since(&self, minor: u16, patch: Option<u16>) -> bool {
        self.minor > minor || (self.minor == minor && patch.map_or(true, |p| self.patch >= p))
    }

    /// `since(year-month-day)`: never on stable or beta, always on a
    /// development build.
    pub fn since_date(&self, year: u16, month: u8, day: u8) -> bool {
        let bound = Date { year, month, day };
        match self.channel {
            Channel::Stable | Channel::Beta => false,
            Channel::Nightly(date) => date >= bound,
            Channel::Dev => true,
        }
    }

    /// `stable(1.minor)` or `stable(1.minor.patch)`.
    pub fn is_stable(&self, minor: u16, patch: Option<u16>) -> bool {
        self.stable() && self.minor == minor && patch.map_or(true, |p| p == self.patch)
    }

    /// `nightly(year-month-day)`: only the nightly of that very date.
    pub fn is_nightly_of(&self, year: u16, month: u8, day: u8) -> bool {
        self.channel == Channel::Nightly(Date { year, month, day })
    }
}

impl fmt::Display for Compiler {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "rustc {} (", self.release)?;
        match self.channel {
            Channel::Stable => write!(f, "stable)"),
            Channel::Beta => write!(f, "beta)"),
            Channel::Nightly(date) => write!(f, "nightly of {})", date),
            Channel::Dev => write!(f, "development build)"),
        }
    }
}

fn unreadable(release: &str) -> ! {
    panic!("cannot read the compiler release `{}`", release)
}

fn parse_date(text: &str) -> Option<Date> {
    let mut parts = text.splitn(3, '-');
    let year = parts.next()?.parse().ok()?;
    let month = parts.next()?.parse().ok()?;
    let day = parts.next()?.parse().ok()?;
    Some(Date { year, month, day })
}

/// One selector: its text, what gatewise answered, what it must answer.
pub type Case = (&'static str, bool, bool);

/// Fails listing every selector whose answer differs from the expected one.
pub fn check(what: &str, cases: &[Case]) {
    let c = compiler();
    let wrong: Vec<String> = cases
        .iter()
        .filter(|(_, got, want)| got != want)
        .map(|(text, got, want)| format!("  {}: gatewise says {}, expected {}", text, got, want))
        .collect();
    assert!(
        wrong.is_empty(),
        "{} of {} {} answered wrongly on {}:\n{}",
        wrong.len(),
        cases.len(),
        what,
        c,
        wrong.join("\n")
    );
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn reads_each_channel() {
        let date = Date {
            year: 2026,
            month: 5,
            day: 19,
        };
        let cases = [
            ("1.63.0", "unknown", 63, 0, Channel::Stable),
            ("1.95.2", "2026-04-14", 95, 2, Channel::Stable),
            ("1.96.0-beta.3", "2026-04-30", 96, 0, Channel::Beta),
            ("1.96.0-beta", "2026-04-30", 96, 0, Channel::Beta),
            (
                "1.97.0-nightly",
                "2026-05-19",
                97,
                0,
                Channel::Nightly(date),
            ),
            ("1.97.0-nightly", "unknown", 97, 0, Channel::Dev),
            ("1.98.0-dev", "", 98, 0, Channel::Dev),
        ];
        for (release, commit_date, minor, patch, channel) in cases {
            let c = Compiler::read("rustc", release, commit_date);
            assert_eq!(
                (c.minor, c.patch, c.channel),
                (minor, patch, channel),
                "{}",
                release
            );
        }
    }

    #[test]
    fn answers_follow_the_version_rules() {
        let stable = Compiler::read("rustc", "1.93.1", "2026-01-01");
        assert!(stable.since(93, None) && stable.since(93, Some(1)) && stable.since(92, Some(7)));
        assert!(!stable.since(93, Some(2)) && !stable.since(94, None));
        assert!(stable.is_stable(93, None) && stable.is_stable(93, Some(1)));
        assert!(!stable.is_stable(93, Some(0)) && !stable.since_date(2025, 1, 1));

        let nightly = Compiler::read("rustc", "1.87.0-nightly", "2025-03-10");
        assert!(nightly.since_date(2025, 3, 10) && !nightly.since_date(2025, 3, 11));
        assert!(nightly.since_date(2024, 12, 31) && nightly.is_nightly_of(2025, 3, 10));
        assert!(nightly.nightly() && !nightly.is_stable(87, None));

        let dev = Compiler::read("rustc", "1.90.0-dev", "");
        assert!(dev.nightly() && dev.since_date(2999, 12, 31) && !dev.is_nightly_of(2025, 1, 1));
    }
}
