// The build script's pure parts: reading `rustc -vV` and finding the tools.

#[path = "../build/rustc_version.rs"]
mod rustc_version;

#[allow(dead_code)]
#[path = "../build/cxx.rs"]
mod cxx;

use rustc_version::{parse, probe_command, Channel, Date, Version};
use std::collections::HashMap;
use std::ffi::OsString;

fn verbose(release: &str, hash_and_date: Option<(&str, &str)>) -> String {
    let mut text = format!("rustc {}\nbinary: rustc\n", release);
    if let Some((hash, date)) = hash_and_date {
        text += &format!("commit-hash: {}\ncommit-date: {}\n", hash, date);
    }
    text += &format!(
        "host: x86_64-unknown-linux-gnu\nrelease: {}\nLLVM version: 20.1.5\n",
        release
    );
    text
}

fn version(minor: u32, patch: u32, channel: Channel, date: Option<(u32, u32, u32)>) -> Version {
    let date = date.map(|(year, month, day)| Date { year, month, day });
    Version {
        minor,
        patch,
        channel,
        date,
    }
}

#[test]
fn reads_each_channel() {
    let hash = "e50aa6fba0cd7b05f61e1f6e0c1c0a6b1b7e39d2";
    let cases = [
        (
            verbose("1.95.0", Some((hash, "2026-03-21"))),
            version(95, 0, Channel::Stable, None),
        ),
        (
            verbose("1.63.0", Some(("unknown", "unknown"))),
            version(63, 0, Channel::Stable, None),
        ),
        (
            verbose("1.96.0-beta.3", Some((hash, "2026-04-30"))),
            version(96, 0, Channel::Beta, None),
        ),
        (
            verbose("1.96.0-beta", Some((hash, "2026-04-30"))),
            version(96, 0, Channel::Beta, None),
        ),
        (
            verbose("1.97.0-nightly", Some((hash, "2026-05-19"))),
            version(97, 0, Channel::Nightly, Some((2026, 5, 19))),
        ),
        (
            verbose("1.97.0-nightly", Some(("unknown", "unknown"))),
            version(97, 0, Channel::Dev, None),
        ),
        (
            verbose("1.97.0-nightly", None),
            version(97, 0, Channel::Dev, None),
        ),
        (
            verbose("1.98.0-dev", None),
            version(98, 0, Channel::Dev, None),
        ),
        (
            verbose("1.63.2", None),
            version(63, 2, Channel::Stable, None),
        ),
        (
            "release: 1.70.1\r\n".to_string(),
            version(70, 1, Channel::Stable, None),
        ),
    ];
    for (output, expected) in &cases {
        assert_eq!(parse(output).as_ref(), Ok(expected), "for\n{}", output);
    }
}

#[test]
fn refuses_unreadable_output_quoting_it() {
    let cases = [
        (
            "rustc 1.95.0\nhost: x86_64-unknown-linux-gnu\n",
            "rustc 1.95.0",
        ),
        ("", "no `release:` line"),
        ("release: 1.95\n", "`release: 1.95`"),
        ("release: 1.95.0.1\n", "`release: 1.95.0.1`"),
        ("release: 1.+95.0\n", "`release: 1.+95.0`"),
        ("release: 1.95.x\n", "`release: 1.95.x`"),
        ("release: 2.0.0\n", "the major version is not 1"),
        (
            "release: 1.95.0-alpha\n",
            "`release: 1.95.0-alpha`: unknown pre-release tag",
        ),
        ("release: 1.95.0-beta.x\n", "`release: 1.95.0-beta.x`"),
        (
            "release: 1.97.0-nightly\ncommit-date: 2026-5-19\n",
            "`commit-date: 2026-5-19`",
        ),
        (
            "release: 1.97.0-nightly\ncommit-date: 2026-13-01\n",
            "`commit-date: 2026-13-01`",
        ),
    ];
    for (output, quoted) in &cases {
        match parse(output) {
            Ok(version) => panic!("{:?} read as {:?}", output, version),
            Err(message) => assert!(message.contains(quoted), "{:?} gave {:?}", output, message),
        }
    }
}

#[test]
fn passes_the_version_as_defines() {
    let nightly = version(97, 1, Channel::Nightly, Some((2026, 5, 19)));
    let stable = version(63, 0, Channel::Stable, None);
    let cases = [
        (
            nightly,
            [
                "MINOR=97",
                "PATCH=1",
                "CHANNEL=2",
                "YEAR=2026",
                "MONTH=5",
                "DAY=19",
            ],
        ),
        (
            stable,
            [
                "MINOR=63",
                "PATCH=0",
                "CHANNEL=0",
                "YEAR=0",
                "MONTH=0",
                "DAY=0",
            ],
        ),
    ];
    for (version, expected) in &cases {
        let expected: Vec<String> = expected
            .iter()
            .map(|d| format!("-DGATEWISE_RUSTC_{}", d))
            .collect();
        assert_eq!(version.defines(), expected);
    }
}

#[test]
fn runs_the_compiler_through_its_wrappers() {
    let os = |s: &str| Some(OsString::from(s));
    let cases = [
        ((None, None, None), vec!["rustc", "-vV"]),
        ((os("/opt/rustc"), None, None), vec!["/opt/rustc", "-vV"]),
        ((os(""), os(""), os("")), vec!["rustc", "-vV"]),
        (
            (os("/opt/rustc"), os("sccache"), None),
            vec!["sccache", "/opt/rustc", "-vV"],
        ),
        (
            (None, None, os("clippy-driver")),
            vec!["clippy-driver", "rustc", "-vV"],
        ),
        (
            (os("r"), os("outer"), os("inner")),
            vec!["outer", "inner", "r", "-vV"],
        ),
    ];
    for ((rustc, wrapper, workspace), expected) in cases {
        let expected: Vec<OsString> = expected.into_iter().map(OsString::from).collect();
        assert_eq!(probe_command(rustc, wrapper, workspace), expected);
    }
}

#[test]
fn finds_host_tools_most_specific_first() {
    let host = "x86_64-unknown-linux-gnu";
    type Vars = &'static [(&'static str, &'static str)];
    let cases: &[(Vars, &[&str])] = &[
        (&[], &["c++"]),
        (&[("CXX", "clang++")], &["clang++"]),
        (&[("CXX", "clang++"), ("HOST_CXX", "g++")], &["g++"]),
        (
            &[
                ("HOST_CXX", "g++"),
                ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
            ],
            &["g++-12"],
        ),
        (
            &[
                ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
                ("CXX_x86_64-unknown-linux-gnu", "ccache  g++"),
            ],
            &["ccache", "g++"],
        ),
        // The target's compiler is never the one for a proc-macro.
        (
            &[
                ("CXX_aarch64-unknown-linux-gnu", "aarch64-g++"),
                ("TARGET_CXX", "aarch64-g++"),
            ],
            &["c++"],
        ),
        (&[("CXX", " ")], &["c++"]),
    ];
    for (vars, expected) in cases {
        let vars: HashMap<String, String> = vars
            .iter()
            .map(|(k, v)| (k.to_string(), v.to_string()))
            .collect();
        let env = |name: &str| vars.get(name).cloned();
        assert_eq!(
            cxx::tool("CXX", "c++", host, &env),
            *expected,
            "with {:?}",
            vars
        );
    }
}

#[test]
fn links_the_runtime_of_the_compiler() {
    let words = |s: &str| s.split_whitespace().map(str::to_string).collect::<Vec<_>>();
    let cases = [
        ("x86_64-unknown-linux-gnu", "g++", "", None, Some("stdc++")),
        (
            "x86_64-unknown-linux-gnu",
            "clang++",
            "-O1",
            None,
            Some("stdc++"),
        ),
        (
            "x86_64-unknown-linux-gnu",
            "clang++",
            "-stdlib=libc++",
            None,
            Some("c++"),
        ),
        (
            "x86_64-unknown-linux-gnu",
            "clang++ -stdlib=libc++",
            "",
            None,
            Some("c++"),
        ),
        ("aarch64-apple-darwin", "c++", "", None, Some("c++")),
        ("x86_64-unknown-freebsd", "c++", "", None, Some("c++")),
        (
            "x86_64-unknown-linux-gnu",
            "g++",
            "",
            Some("stdc++_static"),
            Some("stdc++_static"),
        ),
        ("x86_64-unknown-linux-gnu", "g++", "", Some(""), None),
    ];
    for (host, compiler, flags, chosen, expected) in cases {
        let env = |name: &str| {
            if name == "CXXSTDLIB" {
                chosen.map(str::to_string)
            } else {
                None
            }
        };
        let found = cxx::stdlib(host, &words(compiler), &words(flags), &env);
        assert_eq!(
            found.as_deref(),
            expected,
            "{} {} {}",
            host,
            compiler,
            flags
        );
    }
}
