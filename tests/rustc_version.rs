// The build script's parts: reading `rustc -vV`, finding the tools, grouping
// the sources into units, and compiling them (with stand-in tools from `sh`).

#[path = "../build/rustc_version.rs"]
mod rustc_version;

#[allow(dead_code)]
#[path = "../build/cxx.rs"]
mod cxx;

use rustc_version::{parse, probe_command, Channel, Date, Version};
use std::collections::HashMap;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};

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

type Vars = &'static [(&'static str, &'static str)];

fn tools(host: &str, vars: Vars) -> cxx::Tools {
    let vars: HashMap<String, String> = vars
        .iter()
        .map(|(k, v)| (k.to_string(), v.to_string()))
        .collect();
    cxx::tools(host, &|name: &str| vars.get(name).cloned())
}

#[test]
fn finds_host_tools_most_specific_first() {
    let host = "x86_64-unknown-linux-gnu";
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
        // Set but blank is set: the less specific one is not consulted.
        (&[("HOST_CXX", ""), ("CXX", "g++")], &["c++"]),
    ];
    for (vars, expected) in cases {
        assert_eq!(tools(host, vars).compiler, *expected, "with {:?}", vars);
    }
}

#[test]
fn reads_flags_and_archiver_the_same_way() {
    let host = "aarch64-apple-darwin";
    let cases: &[(Vars, &[&str], &[&str])] = &[
        (&[], &[], &["ar"]),
        (
            &[("CXXFLAGS", "-O1"), ("AR", "llvm-ar")],
            &["-O1"],
            &["llvm-ar"],
        ),
        (
            &[
                ("CXXFLAGS", "-O1"),
                ("HOST_CXXFLAGS", "-g\t-Wall\n"),
                ("AR", "llvm-ar"),
                ("AR_aarch64_apple_darwin", "xcrun  ar"),
            ],
            &["-g", "-Wall"],
            &["xcrun", "ar"],
        ),
        (
            &[("CXXFLAGS_aarch64-apple-darwin", "-DX=1"), ("AR", "")],
            &["-DX=1"],
            &["ar"],
        ),
    ];
    for (vars, flags, archiver) in cases {
        let found = tools(host, vars);
        assert_eq!(found.flags, *flags, "with {:?}", vars);
        assert_eq!(found.archiver, *archiver, "with {:?}", vars);
    }
}

#[test]
fn watches_every_variable_it_may_read() {
    let watched = tools("x86_64-unknown-linux-gnu", &[]).watched;
    let mut expected = Vec::new();
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        expected.push(format!("{}_x86_64-unknown-linux-gnu", var));
        expected.push(format!("{}_x86_64_unknown_linux_gnu", var));
        expected.push(format!("HOST_{}", var));
        expected.push(var.to_string());
    }
    assert_eq!(watched, expected);
}

#[test]
fn links_the_runtime_of_the_compiler() {
    let cases: &[(&str, Vars, Option<&str>)] = &[
        (
            "x86_64-unknown-linux-gnu",
            &[("CXX", "g++")],
            Some("stdc++"),
        ),
        (
            "x86_64-unknown-linux-gnu",
            &[("CXX", "clang++"), ("CXXFLAGS", "-O1")],
            Some("stdc++"),
        ),
        (
            "x86_64-unknown-linux-gnu",
            &[("CXX", "clang++"), ("CXXFLAGS", "-O1 -stdlib=libc++")],
            Some("c++"),
        ),
        (
            "x86_64-unknown-linux-gnu",
            &[("CXX", "clang++ -stdlib=libc++")],
            Some("c++"),
        ),
        ("aarch64-apple-darwin", &[], Some("c++")),
        ("x86_64-unknown-freebsd", &[], Some("c++")),
        ("x86_64-unknown-openbsd", &[], Some("c++")),
        // A vendor or system only counts as a whole part of the triple.
        ("x86_64-pineapple-linux-gnu", &[], Some("stdc++")),
        (
            "x86_64-unknown-linux-gnu",
            &[("CXXSTDLIB", "stdc++_static")],
            Some("stdc++_static"),
        ),
        ("aarch64-apple-darwin", &[("HOST_CXXSTDLIB", "")], None),
    ];
    for (host, vars, expected) in cases {
        let found = tools(host, vars).stdlib;
        assert_eq!(found.as_deref(), *expected, "{} with {:?}", host, vars);
    }
}

fn names(names: &[&str]) -> Vec<String> {
    names.iter().map(|name| name.to_string()).collect()
}

/// The sources each unit includes, read back from the unit texts.
fn included(units: &[String]) -> Vec<Vec<String>> {
    units
        .iter()
        .map(|text| {
            text.lines()
                .map(|line| {
                    let path = line
                        .strip_prefix("#include \"")
                        .and_then(|l| l.strip_suffix('"'));
                    path.unwrap_or_else(|| panic!("not an include: {:?}", line))
                        .to_string()
                })
                .collect()
        })
        .collect()
}

#[test]
fn groups_the_sources_into_one_unit_per_job() {
    let five = names(&["a/a.cpp", "b/b.cpp", "c/c.cpp", "d/d.cpp", "e/e.cpp"]);
    let cases: &[(Option<&str>, &[&[&str]])] = &[
        (
            Some("1"),
            &[&["a/a.cpp", "b/b.cpp", "c/c.cpp", "d/d.cpp", "e/e.cpp"]],
        ),
        (
            Some("2"),
            &[&["a/a.cpp", "b/b.cpp"], &["c/c.cpp", "d/d.cpp", "e/e.cpp"]],
        ),
        (
            Some("3"),
            &[
                &["a/a.cpp", "b/b.cpp"],
                &["c/c.cpp"],
                &["d/d.cpp", "e/e.cpp"],
            ],
        ),
        (
            Some("12"),
            &[
                &["a/a.cpp"],
                &["b/b.cpp"],
                &["c/c.cpp"],
                &["d/d.cpp"],
                &["e/e.cpp"],
            ],
        ),
        (
            Some("99999999999999999999999"),
            &[
                &["a/a.cpp"],
                &["b/b.cpp"],
                &["c/c.cpp"],
                &["d/d.cpp"],
                &["e/e.cpp"],
            ],
        ),
    ];
    for (jobs, expected) in cases {
        let expected: Vec<Vec<String>> = expected.iter().map(|unit| names(unit)).collect();
        assert_eq!(
            included(&cxx::units(&five, &[1; 5], *jobs)),
            expected,
            "NUM_JOBS={:?}",
            jobs
        );
    }
    // Bytes, not counts, are shared out: one large source is a unit alone.
    assert_eq!(
        included(&cxx::units(&five, &[1, 1, 1, 1, 10], Some("2"))),
        vec![
            names(&["a/a.cpp", "b/b.cpp", "c/c.cpp", "d/d.cpp"]),
            names(&["e/e.cpp"])
        ]
    );
    // Never an empty unit, even when one source outweighs a unit's share.
    assert_eq!(
        included(&cxx::units(&five, &[100, 1, 1, 1, 1], Some("3"))),
        vec![
            names(&["a/a.cpp"]),
            names(&["b/b.cpp", "c/c.cpp", "d/d.cpp", "e/e.cpp"])
        ]
    );
    // Without a usable NUM_JOBS, as many as the machine has cores.
    let cores = std::thread::available_parallelism().map_or(1, |n| n.get());
    for jobs in [None, Some(""), Some("0"), Some("x")] {
        let units = included(&cxx::units(&five, &[1; 5], jobs));
        assert_eq!(units.len(), cores.min(5), "NUM_JOBS={:?}", jobs);
        assert_eq!(units.concat(), five, "NUM_JOBS={:?}", jobs);
    }
}

/// An empty directory of its own for one test.
fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    dir
}

#[test]
fn lists_the_sources_one_folder_deep_in_order() {
    let src = scratch("sources").join("src");
    for file in [
        "lib/tokens.cpp",
        "expr/expr.cpp",
        "expr/expr.h",
        "lib/entry.cpp",
        "base/base.h",
        "deep/er/hidden.cpp",
        "lib/notes.cpp.txt",
    ] {
        let path = src.join(file);
        fs::create_dir_all(path.parent().unwrap()).unwrap();
        fs::write(path, "").unwrap();
    }
    fs::write(src.join("loose.cpp"), "").unwrap();
    fs::create_dir_all(src.join("empty")).unwrap();
    assert_eq!(
        cxx::sources(&src),
        ["expr/expr.cpp", "lib/entry.cpp", "lib/tokens.cpp"]
    );
}

/// A tool run by `sh -c script`: the tool's arguments follow the script's
/// name, `$0`.
fn sh(script: &str) -> Vec<String> {
    names(&["sh", "-c", script, "tool"])
}

// A compiler that writes its arguments into the object named by -o, and an
// archiver (`crs archive objects...`) that adds the objects' names to the
// archive, keeping what it had, as `ar` keeps members.
const COMPILER: &str = r#"
    for arg; do [ "$next" = o ] && out=$arg; next=; [ "$arg" = -o ] && next=o; done
    printf '%s\n' "$@" > "$out""#;
const ARCHIVER: &str = r#"archive=$2; shift 2; printf '%s\n' "$@" >> "$archive""#;

fn build(
    root: &Path,
    compiler: &[String],
    archiver: &[String],
    units: &[String],
) -> Result<(), String> {
    let build = cxx::Build {
        root,
        dir: root.join("units"),
        compiler,
        flags: names(&["-DGATEWISE_RUSTC_MINOR=95", "-O0"]),
        archiver,
    };
    build.run(units, &root.join("libcore.a"))
}

#[cfg(unix)]
#[test]
fn compiles_every_unit_and_archives_the_objects() {
    let root = scratch("compile");
    let units = cxx::units(&names(&["a/a.cpp", "b/b.cpp", "c/c.cpp"]), &[1; 3], Some("3"));
    // A stale archive member must not survive.
    fs::write(root.join("libcore.a"), "stale.o\n").unwrap();
    build(&root, &sh(COMPILER), &sh(ARCHIVER), &units).unwrap();

    let unit = |n: usize| {
        root.join("units")
            .join(format!("unit{}", n))
            .display()
            .to_string()
    };
    let archive = fs::read_to_string(root.join("libcore.a")).unwrap();
    let objects: Vec<String> = (0..3).map(|n| format!("{}.o", unit(n))).collect();
    assert_eq!(archive.lines().collect::<Vec<_>>(), objects);
    for (number, text) in units.iter().enumerate() {
        let path = root.join("units").join(format!("unit{}.cpp", number));
        assert_eq!(fs::read_to_string(path).unwrap(), *text);
        let args = fs::read_to_string(&objects[number]).unwrap();
        let args: Vec<&str> = args.lines().collect();
        // Ours first, then the defines and the user's flags, then the unit.
        let tail = [
            "-DGATEWISE_RUSTC_MINOR=95".to_string(),
            "-O0".to_string(),
            "-c".to_string(),
            format!("{}.cpp", unit(number)),
            "-o".to_string(),
            objects[number].clone(),
        ];
        assert!(
            args[..args.len() - tail.len()].contains(&"-Isrc"),
            "{:?}",
            args
        );
        assert_eq!(args[args.len() - tail.len()..], tail, "{:?}", args);
    }
}

#[cfg(unix)]
#[test]
fn reports_each_failed_unit_with_its_command_and_output() {
    let root = scratch("failures");
    let units = cxx::units(&names(&["a/a.cpp", "b/b.cpp", "c/c.cpp"]), &[1; 3], Some("3"));
    let compiler = sh(&format!(
        r#"case "$*" in
             *unit0.cpp*) printf 'src/a/a.cpp:1:1: error: one\n  more\n' >&2; exit 1;;
             *unit2.cpp*) printf 'src/c/c.cpp:2:2: error: two\n\n' >&2; exit 3;;
           esac
           {}"#,
        COMPILER
    ));
    let message = build(&root, &compiler, &sh(ARCHIVER), &units).unwrap_err();
    let unit = |n: u32| {
        root.join("units")
            .join(format!("unit{}", n))
            .display()
            .to_string()
    };
    let failed = |n: u32, status: u32| {
        format!(
            "-c {0}.cpp -o {0}.o` failed (exit status: {1}):\n",
            unit(n),
            status
        )
    };
    assert!(message.starts_with("`sh -c "), "{}", message);
    let first = message.find(&failed(0, 1)).expect(&message);
    let second = message.find(&failed(2, 3)).expect(&message);
    assert!(first < second, "{}", message);
    assert!(
        message.contains(&format!(
            "{}src/a/a.cpp:1:1: error: one\n  more\n\n`sh",
            failed(0, 1)
        )),
        "{}",
        message
    );
    assert!(
        message.ends_with(&format!("{}src/c/c.cpp:2:2: error: two", failed(2, 3))),
        "{}",
        message
    );
    assert!(!message.contains(&unit(1)), "{}", message);
    assert!(!root.join("libcore.a").exists(), "archived after a failure");
}

#[cfg(unix)]
#[test]
fn says_once_that_a_tool_cannot_run() {
    let root = scratch("missing");
    let units = cxx::units(&names(&["a/a.cpp", "b/b.cpp"]), &[1; 2], Some("2"));
    let missing = names(&["/nonexistent/c++", "-pipe"]);
    let message = build(&root, &missing, &sh(ARCHIVER), &units).unwrap_err();
    assert!(
        message.starts_with("cannot run `/nonexistent/c++ -pipe -"),
        "{}",
        message
    );
    assert!(
        message.contains("unit0.cpp") && !message.contains("unit1.cpp"),
        "{}",
        message
    );
    assert_eq!(message.matches("cannot run").count(), 1, "{}", message);

    let message = build(&root, &sh(COMPILER), &names(&["/nonexistent/ar"]), &units).unwrap_err();
    assert!(
        message.starts_with("cannot run `/nonexistent/ar crs "),
        "{}",
        message
    );
    let message = build(
        &root,
        &sh(COMPILER),
        &sh("echo 'ar: bad' >&2; exit 2"),
        &units,
    )
    .unwrap_err();
    assert!(
        message.contains("` failed (exit status: 2):\nar: bad"),
        "{}",
        message
    );
}
