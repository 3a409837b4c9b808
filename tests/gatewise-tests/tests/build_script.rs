// The build script's parts: reading `rustc -vV`, finding the tools, putting
// the sources in a unit, and compiling it (with stand-in tools from `sh`).

// The build script's own modules, by the names build.rs gives them.
#[path = "../../../build/archive.rs"]
mod archive;
#[path = "../../../build/commands.rs"]
mod commands;
#[path = "../../../build/lookup.rs"]
mod lookup;
#[path = "../../../build/msvc.rs"]
mod msvc;
#[path = "../../../build/objects.rs"]
mod objects;
#[path = "../../../build/plan.rs"]
mod plan;
#[path = "../../../build/platform.rs"]
mod platform;
#[path = "../../../build/rustc_version.rs"]
mod rustc_version;
#[allow(dead_code)]
#[path = "../../../build/text.rs"]
mod text;
#[path = "../../../build/tuning.rs"]
mod tuning;
#[path = "../../../build/unity.rs"]
mod unity;

#[path = "../../../build/features.rs"]
mod features;

#[path = "../../../tools/generate/src/lists.rs"]
mod lists;

use rustc_version::{parse, probe_command, Channel, Date, Version};
use std::collections::HashMap;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::sync::atomic::{AtomicUsize, Ordering};

/// The build's object checks over `objects`, each written to a file of its
/// name first; the paths in a message are the names alone.
fn check_objects(objects: &[(PathBuf, Vec<u8>)], plan: &plan::Plan) -> Result<(), String> {
    // A folder of its own for each call, as the tests run at once.
    static CALLS: AtomicUsize = AtomicUsize::new(0);
    let dir = scratch(&format!("objects{}", CALLS.fetch_add(1, Ordering::Relaxed)));
    let mut paths = Vec::new();
    for (name, bytes) in objects {
        let path = dir.join(name.file_name().unwrap());
        fs::write(&path, bytes).unwrap();
        paths.push(path.display().to_string());
    }
    let shown = format!("{}/", dir.display());
    objects::check_objects(&paths, plan).map_err(|message| message.replace(&shown, ""))
}

/// The C++ sources the build finds under `src`, and what it watches there.
fn sources(src: &Path) -> Vec<String> {
    unity::scan(src).unwrap().0
}

fn watched(src: &Path) -> Vec<String> {
    unity::scan(src).unwrap().1
}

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
fn passes_the_version_to_the_library() {
    let nightly = version(97, 1, Channel::Nightly, Some((2026, 5, 19)));
    let stable = version(63, 0, Channel::Stable, None);
    let cases = [
        (
            nightly,
            [
                "MINOR=97",
                "PATCH=1",
                "YEAR=2026",
                "MONTH=5",
                "DAY=19",
                "CHANNEL=Nightly",
            ],
        ),
        (
            stable,
            [
                "MINOR=63",
                "PATCH=0",
                "YEAR=0",
                "MONTH=0",
                "DAY=0",
                "CHANNEL=Stable",
            ],
        ),
    ];
    for (version, expected) in &cases {
        let expected: String = expected
            .iter()
            .map(|d| format!("cargo:rustc-env=GATEWISE_RUSTC_{}\n", d))
            .collect();
        let mut lines = String::from("before\n");
        version.push_rustc_env(&mut lines);
        assert_eq!(lines, format!("before\n{}", expected));
    }
}

/// Every channel, in the order of the boundary's `CompilerChannel`. The match has
/// no wildcard, so a channel added to the build script stops it compiling.
fn every_channel() -> [Channel; 4] {
    let every = [
        Channel::Stable,
        Channel::Beta,
        Channel::Nightly,
        Channel::Dev,
    ];
    for channel in every {
        match channel {
            Channel::Stable | Channel::Beta | Channel::Nightly | Channel::Dev => {}
        }
    }
    every
}

/// The variable names an enumerator of the boundary's `CompilerChannel`,
/// which the host reads by name; the names the build script can emit must be
/// exactly those, and the host must read each as its own enumerator.
#[test]
fn names_each_channel_as_the_host_does() {
    let here = &crate_root();
    let types = fs::read_to_string(here.join("src/bridge/types.def")).unwrap();
    let (_, list) = types
        .split_once("GATEWISE_ENUM(CompilerChannel,")
        .expect("no CompilerChannel");
    let (body, _) = list.split_once(')').unwrap();
    let enumerators: Vec<&str> = body.split(',').map(str::trim).collect();
    let names: Vec<&str> = every_channel().iter().map(|c| c.name()).collect();
    assert_eq!(names, enumerators);
    let host = fs::read_to_string(here.join("src/bridge/host/mod.rs")).unwrap();
    for name in names {
        let arm = format!(
            "b\"{}\" => CompilerChannel(CompilerChannel::{}),",
            name,
            name.to_uppercase()
        );
        assert!(host.contains(&arm), "the host reads no `{}`", name);
    }
    // Each is its Rust variant's name too, so the two enums read alike.
    for channel in every_channel() {
        assert_eq!(channel.name(), format!("{:?}", channel));
    }
}

#[test]
fn runs_the_compiler_through_its_wrappers() {
    let os = |s: &str| Some(OsString::from(s));
    let cases = [
        ((None, None), vec!["rustc", "-vV"]),
        ((os("/opt/rustc"), None), vec!["/opt/rustc", "-vV"]),
        ((os(""), os("")), vec!["rustc", "-vV"]),
        (
            (os("/opt/rustc"), os("sccache")),
            vec!["sccache", "/opt/rustc", "-vV"],
        ),
        ((None, os("outer")), vec!["outer", "rustc", "-vV"]),
    ];
    for ((rustc, wrapper), expected) in cases {
        let expected: Vec<OsString> = expected.into_iter().map(OsString::from).collect();
        assert_eq!(probe_command(rustc, wrapper), expected);
    }
}

#[test]
fn drops_a_wrapper_that_refuses_the_probe() {
    let output = verbose("1.65.0", Some(("abc", "2022-10-31")));
    let os = |s: &str| Some(OsString::from(s));
    // A caching wrapper that refuses `-vV`, one that answers nonsense, and
    // one that works; then a compiler that fails alone too.
    let refusing = |words: &[OsString]| {
        if words[0] == "cachewrap" {
            Err("cachewrap: unsupported flag -vV".to_string())
        } else if words[0] == "noisy" {
            Ok("noisy 0.1\n".to_string())
        } else {
            Ok(output.clone())
        }
    };
    for wrapper in ["cachewrap", "noisy", "good"] {
        let found = rustc_version::probe(os("rustc"), os(wrapper), &refusing).unwrap();
        assert_eq!(found, version(65, 0, Channel::Stable, None), "{}", wrapper);
    }
    let found = rustc_version::probe(None, os("cachewrap"), &refusing).unwrap();
    assert_eq!(found.minor, 65);
    let broken = |words: &[OsString]| Err(format!("cannot run {:?}", words));
    let message = rustc_version::probe(os("rustc"), os("cachewrap"), &broken).unwrap_err();
    assert_eq!(message, r#"cannot run ["rustc", "-vV"]"#);
}

type Vars = &'static [(&'static str, &'static str)];

const LINUX: &str = "x86_64-unknown-linux-gnu";

fn platform(os: &str, env: &str, arch: &str, crt_static: bool) -> platform::Platform {
    platform::Platform {
        os: os.to_string(),
        env: env.to_string(),
        arch: arch.to_string(),
        crt_static,
    }
}

fn linux() -> platform::Platform {
    platform("linux", "gnu", "x86_64", false)
}

/// The plan for `host` with `vars` set, where the files that exist are
/// those named in `files`.
fn plan_with(host: &str, platform: &platform::Platform, vars: Vars, files: &[&str]) -> plan::Plan {
    let vars: HashMap<String, String> = vars
        .iter()
        .map(|(k, v)| (k.to_string(), v.to_string()))
        .collect();
    let files: Vec<String> = names(files);
    plan::plan(
        host,
        platform,
        &|name: &str| vars.get(name).cloned(),
        &|path: &str| files.iter().any(|file| file == path),
        Path::new("/crate/src"),
        &names(&["-DGATEWISE_RUSTC_MINOR=95"]),
        0,
    )
}

fn plan(host: &str, platform: &platform::Platform, vars: Vars) -> plan::Plan {
    plan_with(host, platform, vars, &[])
}

/// Points `plan` at the sources in `src`.
fn use_sources(plan: &mut plan::Plan, src: &Path) {
    for word in &mut plan.compile {
        if word == "-I/crate/src" {
            *word = format!("-I{}", src.display());
        }
    }
}

/// The plan for building the real core, which needs no define: the sample
/// one goes.
fn core_plan(host: &str, platform: &platform::Platform, vars: Vars) -> plan::Plan {
    let mut found = plan(host, platform, vars);
    let at = found
        .compile
        .iter()
        .position(|word| word == "-DGATEWISE_RUSTC_MINOR=95")
        .unwrap();
    found.compile.remove(at);
    found
}

/// The command lines for the first unit and the archive, as one line each,
/// as `Build` gives them: the compiler runs in the unit's folder `out/unit`.
/// The archive's is empty where the build script writes it itself.
fn command_lines(plan: &plan::Plan, object: &str) -> (String, String) {
    let mut compile = plan.compile.clone();
    plan.unit_args(&mut compile, "unit.cpp", object);
    if plan.archive.is_empty() {
        return (compile.join(" "), String::new());
    }
    let archive = plan.archive_args(
        &format!("out/{}", plan.archive_name),
        &[format!("out/unit/{}", object)],
    );
    (compile.join(" "), archive.join(" "))
}

#[test]
fn chooses_the_command_lines_of_each_compiler_family() {
    use platform::Family::*;
    const GNU_END: &str = "-fno-lto -fno-sanitize=all -fno-exceptions -fno-rtti \
                           -fno-threadsafe-statics -c unit.cpp -o unit.o";
    let cases: Vec<(&str, platform::Platform, Vars, platform::Family, String, &str)> = vec![
        (
            LINUX,
            linux(),
            &[],
            Gnu,
            format!("c++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -fno-asynchronous-unwind-tables -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            // The build script writes the archive itself.
            "",
        ),
        (
            LINUX,
            linux(),
            &[("CXX", "ccache clang++ -stdlib=libc++"), ("CXXFLAGS", "-O2 -flto=auto")],
            Clang,
            format!("ccache clang++ -stdlib=libc++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -fno-asynchronous-unwind-tables -I/crate/src -DGATEWISE_RUSTC_MINOR=95 -O2 -flto=auto {}", GNU_END),
            "",
        ),
        (
            "x86_64-pc-windows-gnu",
            platform("windows", "gnu", "x86_64", false),
            &[],
            Gnu,
            format!("c++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            "ar crs out/libgatewise_core.a out/unit/unit.o",
        ),
        (
            "x86_64-pc-windows-msvc",
            platform("windows", "msvc", "x86_64", false),
            &[("CXXFLAGS", "-W4")],
            Msvc,
            "cl.exe -nologo -O1 -std:c++20 -Zc:preprocessor -EHsc -DNDEBUG -MD -I/crate/src -DGATEWISE_RUSTC_MINOR=95 -W4 -GL- -c -Tpunit.cpp -Founit.obj".to_string(),
            "lib.exe -nologo -out:out/gatewise_core.lib out/unit/unit.obj",
        ),
        (
            "x86_64-pc-windows-msvc",
            platform("windows", "msvc", "x86_64", true),
            &[("CXX", "clang-cl")],
            ClangCl,
            "clang-cl -nologo -Od -std:c++20 -EHsc -DNDEBUG -MT -I/crate/src -DGATEWISE_RUSTC_MINOR=95 -fno-lto -fno-sanitize=all -c -Tpunit.cpp -Founit.obj".to_string(),
            "llvm-lib -nologo -out:out/gatewise_core.lib out/unit/unit.obj",
        ),
        (
            "aarch64-apple-darwin",
            platform("macos", "", "aarch64", false),
            &[],
            Clang,
            format!("clang++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -mmacosx-version-min=11.0 -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            "ar crs out/libgatewise_core.a out/unit/unit.o",
        ),
        (
            "x86_64-unknown-freebsd",
            platform("freebsd", "", "x86_64", false),
            &[("AR", "llvm-ar")],
            Clang,
            format!("clang++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -fno-asynchronous-unwind-tables -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            "llvm-ar crs out/libgatewise_core.a out/unit/unit.o",
        ),
        (
            "x86_64-unknown-illumos",
            platform("illumos", "", "x86_64", false),
            &[],
            Gnu,
            format!("g++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -fno-asynchronous-unwind-tables -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            "gar crs out/libgatewise_core.a out/unit/unit.o",
        ),
        (
            "aarch64-linux-android",
            platform("android", "", "aarch64", false),
            &[],
            Clang,
            format!("clang++ -O0 -std=c++20 -fvisibility=hidden -DNDEBUG -fPIC -fno-asynchronous-unwind-tables -I/crate/src -DGATEWISE_RUSTC_MINOR=95 {}", GNU_END),
            "ar crs out/libgatewise_core.a out/unit/unit.o",
        ),
    ];
    for (host, platform, vars, family, compile, archive) in cases {
        let plan = plan(host, &platform, vars);
        let object = format!("unit.{}", plan.object_extension);
        let (found_compile, found_archive) = command_lines(&plan, &object);
        assert_eq!(plan.family, family, "{} with {:?}", host, vars);
        assert_eq!(found_compile, compile, "{} with {:?}", host, vars);
        assert_eq!(found_archive, archive, "{} with {:?}", host, vars);
        // An archive with no symbol index is linked whole.
        let link = if archive.is_empty() {
            "static:+whole-archive=gatewise_core"
        } else {
            "static=gatewise_core"
        };
        assert_eq!(plan.link_lib(), link, "{} with {:?}", host, vars);
        // The core uses nothing of a C++ runtime library.
        assert_eq!(plan.runtime, None, "{} with {:?}", host, vars);
    }
}

#[test]
fn tells_the_families_apart_by_the_program_name() {
    use platform::Family::*;
    let cases: &[(&[&str], platform::Family)] = &[
        (&["g++"], Gnu),
        (&["c++"], Gnu),
        (&["/usr/bin/x86_64-linux-gnu-g++-12"], Gnu),
        (&["x86_64-w64-mingw32-g++-posix"], Gnu),
        (&["clang++-14", "-stdlib=libc++"], Clang),
        (&["sccache", "clang++"], Clang),
        (&["ccache", "distcc", "g++"], Gnu),
        (&[r"C:\Program Files\LLVM\bin\clang-cl.exe"], ClangCl),
        (&["clang-cl-14", "--target=x86_64-pc-windows-msvc"], ClangCl),
        (&[r"C:\VS\VC\Tools\MSVC\14.38\bin\Hostx64\x64\CL.EXE"], Msvc),
        (&["sccache", "cl"], Msvc),
        (&["clang++", "--driver-mode=cl"], ClangCl),
    ];
    for (words, family) in cases {
        assert_eq!(platform::family(&names(words)), *family, "{:?}", words);
    }
}

#[test]
fn finds_host_tools_most_specific_first() {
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
        let plan = plan(LINUX, &linux(), vars);
        assert_eq!(
            plan.compile[..expected.len()],
            names(expected)[..],
            "with {:?}",
            vars
        );
        assert!(
            plan.compile[expected.len()].starts_with('-'),
            "with {:?}",
            vars
        );
    }
}

#[test]
fn takes_a_tool_that_names_a_file_as_one_path() {
    const CL: &str = r"C:\Program Files\Microsoft Visual Studio\VC\bin\cl.exe";
    let cl = CL;
    let msvc = platform("windows", "msvc", "x86_64", false);
    let found = plan_with("x86_64-pc-windows-msvc", &msvc, &[("CXX", CL)], &[cl]);
    assert_eq!(found.compile[0], cl);
    assert_eq!(found.family, platform::Family::Msvc);
    // The librarian beside it.
    assert_eq!(
        found.archive,
        names(&[
            r"C:\Program Files\Microsoft Visual Studio\VC\bin\lib.exe",
            "-nologo"
        ])
    );
    // A value that names no file is words, as `ccache g++` is.
    let found = plan("x86_64-pc-windows-msvc", &msvc, &[("CXX", CL)]);
    assert_eq!(
        found.compile[..2],
        names(&[r"C:\Program", "Files\\Microsoft"])[..]
    );
    const AR: &str = "/opt/my tools/ar";
    let ar = AR;
    let found = plan_with(LINUX, &linux(), &[("AR", AR)], &[ar]);
    assert_eq!(found.archive, names(&[ar]));
}

#[test]
fn reads_flags_and_archiver_the_same_way() {
    let host = "aarch64-apple-darwin";
    let mac = platform("macos", "", "aarch64", false);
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
        let found = plan(host, &mac, vars);
        // The user's flags follow the defines and precede what must stay.
        let define = found
            .compile
            .iter()
            .position(|word| word == "-DGATEWISE_RUSTC_MINOR=95")
            .unwrap();
        let user = &found.compile[define + 1..found.compile.len() - 5];
        assert_eq!(user, &names(flags)[..], "with {:?}", vars);
        assert_eq!(found.archive, names(archiver), "with {:?}", vars);
    }
    // The deployment target the user chose is the compiler's to read.
    let chosen = plan(host, &mac, &[("MACOSX_DEPLOYMENT_TARGET", "12.0")]);
    assert!(!chosen.compile.iter().any(|w| w.starts_with("-mmacosx")));
    assert!(chosen
        .watched
        .iter()
        .any(|w| w == "MACOSX_DEPLOYMENT_TARGET"));
}

#[test]
fn watches_every_variable_it_may_read() {
    let watched = plan(LINUX, &linux(), &[]).watched;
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
fn links_a_runtime_only_when_asked() {
    let cases: &[(Vars, Option<&str>)] = &[
        (&[], None),
        (&[("CXX", "clang++ -stdlib=libc++")], None),
        (&[("CXXSTDLIB", "stdc++")], Some("stdc++")),
        (&[("HOST_CXXSTDLIB", ""), ("CXXSTDLIB", "c++")], None),
    ];
    for (vars, expected) in cases {
        let found = plan(LINUX, &linux(), vars).runtime;
        assert_eq!(found.as_deref(), *expected, "with {:?}", vars);
    }
}

#[test]
fn reads_the_host_from_cargo() {
    let vars: HashMap<&str, &str> = [
        ("CARGO_CFG_TARGET_OS", "windows"),
        ("CARGO_CFG_TARGET_ENV", "msvc"),
        ("CARGO_CFG_TARGET_ARCH", "x86_64"),
        ("CARGO_CFG_TARGET_FEATURE", "fxsr,crt-static,sse"),
    ]
    .into_iter()
    .collect();
    let found = platform::platform(&|name: &str| vars.get(name).map(|v| v.to_string()));
    assert_eq!(
        (
            found.os.as_str(),
            found.env.as_str(),
            found.arch.as_str(),
            found.crt_static
        ),
        ("windows", "msvc", "x86_64", true)
    );
    let found = platform::platform(&|_: &str| None);
    assert!(!found.crt_static && found.os.is_empty());
}

#[test]
fn refuses_objects_without_machine_code() {
    let code = |text: &str| {
        b"\x7fELF........"
            .iter()
            .chain(text.as_bytes())
            .copied()
            .collect::<Vec<u8>>()
    };
    let cases: Vec<(Vec<u8>, Option<&str>)> = vec![
        (code("...gatewise_expand..."), None),
        (
            b"BC\xC0\xDE....gatewise_expand".to_vec(),
            Some("LLVM bitcode"),
        ),
        (
            b"\xDE\xC0\x17\x0B....gatewise_expand".to_vec(),
            Some("LLVM bitcode"),
        ),
        (
            code("gatewise_expand __gnu_lto_slim"),
            Some("GCC's bytecode"),
        ),
        (
            b"\0\0\xFF\xFF\x01\x00gatewise_expand".to_vec(),
            Some("MSVC's intermediate code"),
        ),
    ];
    for (bytes, problem) in cases {
        let found = objects::no_machine_code(&bytes);
        match problem {
            None => assert_eq!(found, None),
            Some(start) => assert!(found.unwrap().starts_with(start), "{:?}", found),
        }
    }
    let objects = vec![(PathBuf::from("unit0.o"), code("main"))];
    let message = check_objects(&objects, &linux_plan()).unwrap_err();
    assert!(
        message.contains("does not define `gatewise_expand`"),
        "{}",
        message
    );
    let objects = vec![
        (PathBuf::from("unit0.o"), code("gatewise_expand")),
        (PathBuf::from("unit1.o"), b"BC\xC0\xDE".to_vec()),
    ];
    let message = check_objects(&objects, &linux_plan()).unwrap_err();
    assert!(
        message
            .starts_with("unit1.o holds LLVM bitcode for link-time optimisation, not machine code"),
        "{}",
        message
    );
}

/// A real LTO object is refused; the same source without LTO passes.
#[cfg(unix)]
#[test]
fn tells_a_real_lto_object_from_machine_code() {
    let root = scratch("lto");
    let source = root.join("entry.cpp");
    fs::write(
        &source,
        "extern \"C\" int gatewise_expand() { return 0; }\n",
    )
    .unwrap();
    for (compiler, lto) in [("g++", "-flto"), ("clang++", "-flto=thin")] {
        for flags in [&[][..], &[lto][..]] {
            let object = root.join(format!("{}{}.o", compiler, flags.len()));
            let status = std::process::Command::new(compiler)
                .args(flags)
                .arg("-c")
                .arg(&source)
                .arg("-o")
                .arg(&object)
                .status();
            if !matches!(status, Ok(s) if s.success()) {
                eprintln!("skipped: {} is not here", compiler);
                continue;
            }
            let found = objects::check_objects(&[object.display().to_string()], &linux_plan());
            assert_eq!(
                found.is_ok(),
                flags.is_empty(),
                "{} {:?}: {:?}",
                compiler,
                flags,
                found
            );
        }
    }
}

fn names(names: &[&str]) -> Vec<String> {
    names.iter().map(|name| name.to_string()).collect()
}

/// The sources the unity file includes, read back from its text, which
/// includes them only under C++20.
fn included(text: &str) -> Vec<String> {
    let lines: Vec<&str> = text.lines().collect();
    assert_eq!(
        lines[..2],
        ["#include \"base/standard.h\"", "#ifdef GATEWISE_CXX20"],
        "{}",
        text
    );
    assert_eq!(lines.last(), Some(&"#endif"), "{}", text);
    lines[2..lines.len() - 1]
        .iter()
        .map(|line| {
            let path = line
                .strip_prefix("#include \"")
                .and_then(|l| l.strip_suffix('"'));
            path.unwrap_or_else(|| panic!("not an include: {:?}", line))
                .to_string()
        })
        .collect()
}

#[test]
fn includes_every_source_in_order_in_one_unit() {
    let five = names(&["a/a.cpp", "b/b.cpp", "c/c.cpp", "d/d.cpp", "e/e.cpp"]);
    assert_eq!(included(&unity::unit(&five)), five);
    assert_eq!(included(&unity::unit(&[])), Vec::<String>::new());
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
        "model/model.cpp",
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
        sources(&src),
        ["expr/expr.cpp", "lib/entry.cpp", "model/model.cpp"]
    );
}

#[test]
fn watches_the_cpp_and_lists_but_not_the_rust() {
    let src = scratch("watched").join("src");
    for file in [
        "expr/expr.cpp",
        "expr/expr.h",
        "lib/lib.rs",
        "lib/entry.cpp",
        "lib/macros.def",
        "lib/docs/crate.md",
        "bridge/host/mod.rs",
        "bridge/bridge_generated.rs",
        "bridge/bridge.h",
    ] {
        let path = src.join(file);
        fs::create_dir_all(path.parent().unwrap()).unwrap();
        fs::write(path, "").unwrap();
    }
    let mut found = watched(&src);
    found.sort();
    // A folder without Rust as a whole, so that a file added to it counts.
    let expected: Vec<String> = ["bridge/bridge.h", "expr", "lib/entry.cpp", "lib/macros.def"]
        .iter()
        .map(|path| src.join(path).display().to_string())
        .collect();
    assert_eq!(found, expected);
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
    printf '%s\n' "$@" > "$out"; echo gatewise_expand >> "$out""#;
const ARCHIVER: &str = r#"archive=$2; shift 2; printf '%s\n' "$@" >> "$archive""#;

fn stand_in_plan(compiler: &[String], archiver: &[String]) -> plan::Plan {
    let mut compile = compiler.to_vec();
    compile.extend(names(&["-DGATEWISE_RUSTC_MINOR=95", "-O0"]));
    plan::Plan {
        family: platform::Family::Gnu,
        compile,
        archive: archiver.to_vec(),
        archive_name: "libcore.a",
        object_extension: "o",
        runtime: None,
        compiler_source: "from CXX".to_string(),
        include: None,
        watched: names(&["CXX_a-b", "CXX_a_b", "HOST_CXX", "CXX"]),
        host: "a-b".to_string(),
        object_format: "ELF",
    }
}

fn build(root: &Path, compiler: &[String], archiver: &[String], unit: &str) -> Result<(), String> {
    run(root, &stand_in_plan(compiler, archiver), unit)
}

/// Builds `unit` in `root`'s `unit` folder, archived in `root`, as build.rs
/// does.
fn run(root: &Path, plan: &plan::Plan, unit: &str) -> Result<(), String> {
    let build = commands::Build {
        dir: root.join("unit"),
        plan,
    };
    match build.start(unit) {
        Ok(compiling) => build.finish(compiling, &root.join(plan.archive_name)),
        Err(commands::Failure::Unstarted(error)) => Err(build.unstarted_compiler(&error, &[])),
        Err(commands::Failure::Failed(message)) => Err(message),
    }
}

#[cfg(unix)]
#[test]
fn compiles_the_unit_and_archives_its_object() {
    let root = scratch("compile");
    let unit = unity::unit(&names(&["a/a.cpp", "b/b.cpp", "c/c.cpp"]));
    // A stale archive member must not survive.
    fs::write(root.join("libcore.a"), "stale.o\n").unwrap();
    build(&root, &sh(COMPILER), &sh(ARCHIVER), &unit).unwrap();

    let object = root.join("unit/unit.o").display().to_string();
    let archive = fs::read_to_string(root.join("libcore.a")).unwrap();
    assert_eq!(archive.lines().collect::<Vec<_>>(), [object.as_str()]);
    assert_eq!(fs::read_to_string(root.join("unit/unit.cpp")).unwrap(), unit);
    let args = fs::read_to_string(&object).unwrap();
    let mut args: Vec<&str> = args.lines().collect();
    assert_eq!(args.pop(), Some("gatewise_expand"));
    // Ours first, then the defines and the user's flags, then the unit by
    // its name alone: the compiler runs in the unit's folder.
    let tail = ["-DGATEWISE_RUSTC_MINOR=95", "-O0", "-c", "unit.cpp", "-o", "unit.o"];
    assert_eq!(args[args.len() - tail.len()..], tail, "{:?}", args);
}

#[cfg(unix)]
#[test]
fn writes_the_archive_itself_where_it_has_no_archiver() {
    // Odd and even sizes of object: a member starts at an even offset.
    for (i, padding) in ["", "x"].iter().enumerate() {
        let root = scratch(&format!("archive{}", i));
        let compiler = sh(&format!("{}; printf '{}' >> unit.o", COMPILER, padding));
        let unit = unity::unit(&names(&["a/a.cpp"]));
        fs::write(root.join("libcore.a"), "stale").unwrap();
        build(&root, &compiler, &[], &unit).unwrap();

        let archive = fs::read(root.join("libcore.a")).unwrap();
        let object = fs::read(root.join("unit/unit.o")).unwrap();
        // Name, date, owner, group, mode, size; then the magic.
        let header = format!("{:<16}{:<12}{:<6}{:<6}{:<8}{:<10}`\n", "unit.o/", 0, 0, 0, 644, object.len());
        assert_eq!(header.len(), 60);
        let mut expected = b"!<arch>\n".to_vec();
        expected.extend_from_slice(header.as_bytes());
        expected.extend_from_slice(&object);
        if object.len() % 2 == 1 {
            expected.push(b'\n');
        }
        assert_eq!(String::from_utf8_lossy(&archive), String::from_utf8_lossy(&expected));
        // And `ar` reads it so.
        if runs("ar", "--version") {
            let listed = std::process::Command::new("ar")
                .arg("p")
                .arg(root.join("libcore.a"))
                .output()
                .unwrap();
            assert_eq!(listed.stdout, object);
        }
    }
}

#[cfg(unix)]
#[test]
fn reports_a_failed_compile_with_its_command_and_output() {
    let root = scratch("failures");
    let unit = unity::unit(&names(&["a/a.cpp"]));
    let compiler = sh("printf 'src/a/a.cpp:1:1: error: one\\n  more\\n\\n' >&2; exit 3");
    let message = build(&root, &compiler, &sh(ARCHIVER), &unit).unwrap_err();
    assert!(message.starts_with("`sh -c "), "{}", message);
    assert!(
        message.ends_with(
            "-c unit.cpp -o unit.o` failed (exit status: 3):\nsrc/a/a.cpp:1:1: error: one\n  more"
        ),
        "{}",
        message
    );
    assert!(!root.join("libcore.a").exists(), "archived after a failure");
}

#[cfg(unix)]
#[test]
fn says_once_that_a_tool_cannot_run() {
    let root = scratch("missing");
    let unit = unity::unit(&names(&["a/a.cpp", "b/b.cpp"]));
    let missing = plan(LINUX, &linux(), &[("HOST_CXX", "/nonexistent/c++ -pipe")]);
    let message = run(&root, &missing, &unit).unwrap_err();
    assert_eq!(
        message,
        "gatewise needs a C++20 compiler to build its core, and `/nonexistent/c++` (from \
         HOST_CXX; looked for in CXX_x86_64-unknown-linux-gnu, CXX_x86_64_unknown_linux_gnu, \
         HOST_CXX and CXX) could not be started: No such file or directory (os error 2).\n\
         To fix this, install g++ or clang++, or set CXX to a C++20 compiler."
    );
    let msvc = platform("windows", "msvc", "x86_64", false);
    let message = run(&root, &plan("x86_64-pc-windows-msvc", &msvc, &[]), &unit).unwrap_err();
    assert!(
        message.contains("`cl.exe` (the default; looked for in CXX_x86_64-pc-windows-msvc,"),
        "{}",
        message
    );
    assert!(
        message.ends_with(
            "run cargo from a Developer Command Prompt, or set CXX to a C++20 compiler."
        ),
        "{}",
        message
    );

    let message = build(&root, &sh(COMPILER), &names(&["/nonexistent/ar"]), &unit).unwrap_err();
    assert!(
        message.starts_with("cannot run `/nonexistent/ar crs "),
        "{}",
        message
    );
    let message = build(
        &root,
        &sh(COMPILER),
        &sh("echo 'ar: bad' >&2; exit 2"),
        &unit,
    )
    .unwrap_err();
    assert!(
        message.contains("` failed (exit status: 2):\nar: bad"),
        "{}",
        message
    );
}

/// Whether `program` runs here, asked with `arg`.
fn runs(program: &str, arg: &str) -> bool {
    let found = std::process::Command::new(program)
        .arg(arg)
        .stdout(std::process::Stdio::null())
        .stderr(std::process::Stdio::null())
        .status();
    matches!(found, Ok(status) if status.success())
}

/// A crate root holding the core's C++20 check and one source that needs no
/// headers, for compilers that have no standard library here.
fn headerless_root(name: &str) -> PathBuf {
    let root = scratch(name);
    let here = &crate_root();
    fs::create_dir_all(root.join("src/base")).unwrap();
    fs::create_dir_all(root.join("src/entry")).unwrap();
    fs::copy(
        here.join("src/base/standard.h"),
        root.join("src/base/standard.h"),
    )
    .unwrap();
    fs::write(
        root.join("src/entry/entry.cpp"),
        "#define CALL(name, ...) int name(int first __VA_OPT__(, ) __VA_ARGS__);\n\
         CALL(take, int)\n\
         extern \"C\" int gatewise_expand(int x) { return x + 1; }\n",
    )
    .unwrap();
    root
}

/// MSVC's command lines, run by clang in MSVC's mode (clang-cl): the
/// options, `-Fo`, the object check and the librarian's `-out:`, for real.
#[test]
fn builds_with_msvc_command_lines_through_clang_cl() {
    if !runs("clang++", "--version") || !runs("llvm-lib", "-help") {
        eprintln!("skipped: clang++ or llvm-lib is not here");
        return;
    }
    let msvc = platform("windows", "msvc", "x86_64", false);
    let cases: &[Vars] = &[
        &[(
            "CXX",
            "clang++ --driver-mode=cl --target=x86_64-pc-windows-msvc",
        )],
        // cl.exe's own options, which clang-cl takes too (some unused).
        &[
            (
                "CXX",
                "clang++ --driver-mode=cl --target=x86_64-pc-windows-msvc",
            ),
            ("AR", "llvm-lib"),
        ],
    ];
    for (i, vars) in cases.iter().enumerate() {
        let root = headerless_root(&format!("clang-cl{}", i));
        let mut found = plan("x86_64-pc-windows-msvc", &msvc, vars);
        if i == 1 {
            let cl = plan("x86_64-pc-windows-msvc", &msvc, &[]);
            found.compile = found.compile[..3].to_vec();
            found.compile.extend_from_slice(&cl.compile[1..]);
        }
        use_sources(&mut found, &root.join("src"));
        let sources = sources(&root.join("src"));
        let unit = unity::unit(&sources);
        run(&root, &found, &unit).unwrap();
        let archive = fs::read(root.join("gatewise_core.lib")).unwrap();
        assert!(archive.starts_with(b"!<arch>\n"));
        // A COFF object for x86-64.
        let object = fs::read(root.join("unit/unit.obj")).unwrap();
        assert_eq!(object[..2], [0x64, 0x86]);
    }
}

/// The whole core, built as for Windows with MinGW: a static archive of
/// COFF objects that needs no C++ runtime DLL.
#[test]
fn builds_the_core_with_mingw() {
    const CXX: &str = "x86_64-w64-mingw32-g++";
    let cxx = CXX;
    if !runs(cxx, "--version") {
        eprintln!("skipped: {} is not here", cxx);
        return;
    }
    let here = &crate_root();
    let root = scratch("mingw");
    let windows = platform("windows", "gnu", "x86_64", false);
    let mut found = core_plan(
        "x86_64-pc-windows-gnu",
        &windows,
        &[("CXX", CXX), ("AR", "x86_64-w64-mingw32-ar")],
    );
    // The sources stay where they are; the objects go to the scratch folder.
    let sources = sources(&here.join("src"));
    let unit = unity::unit(&sources);
    use_sources(&mut found, &here.join("src"));
    run(&root, &found, &unit).unwrap();
    let output = std::process::Command::new("x86_64-w64-mingw32-nm")
        .arg("-u")
        .arg(root.join(found.archive_name))
        .output()
        .unwrap();
    let undefined = String::from_utf8_lossy(&output.stdout);
    for line in undefined.lines() {
        let symbol = line.split_whitespace().last().unwrap_or("");
        assert!(
            !symbol.starts_with("_Z") || symbol.contains("8gatewise"),
            "needs the C++ runtime: {}",
            symbol
        );
        assert!(
            !symbol.starts_with("__cxa") && !symbol.starts_with("__gxx"),
            "{}",
            symbol
        );
    }
}

/// Flags that would make a macro the compiler cannot load, or an older
/// standard, given as a user would give them in CXXFLAGS.
#[cfg(unix)]
#[test]
fn survives_or_explains_the_users_flags() {
    let here = &crate_root();
    let sources = sources(&here.join("src"));
    let unit = unity::unit(&sources);
    let cases: &[(&str, Vars, Option<&str>)] = &[
        (
            "g++",
            &[
                ("CXX", "g++"),
                ("CXXFLAGS", "-O2 -flto=auto -fsanitize=address"),
            ],
            None,
        ),
        (
            "clang++",
            &[
                ("CXX", "clang++"),
                ("CXXFLAGS", "-flto=thin -fsanitize=undefined"),
            ],
            None,
        ),
        (
            "g++",
            &[("CXX", "g++"), ("CXXFLAGS", "-std=c++17")],
            Some("gatewise needs C++20"),
        ),
    ];
    for (i, (compiler, vars, failure)) in cases.iter().enumerate() {
        if !runs(compiler, "--version") {
            eprintln!("skipped: {} is not here", compiler);
            continue;
        }
        let root = scratch(&format!("flags{}", i));
        let mut found = core_plan(LINUX, &linux(), vars);
        use_sources(&mut found, &here.join("src"));
        let result = run(&root, &found, &unit);
        match failure {
            None => assert!(result.is_ok(), "{:?}: {:?}", vars, result),
            Some(text) => {
                let message = result.unwrap_err();
                assert!(message.contains(text), "{}", message);
                // One error, not one for every line that needs C++20.
                assert_eq!(message.matches("error:").count(), 1, "{}", message);
            }
        }
    }
}

#[test]
fn finds_visual_studio_where_its_installer_says() {
    let x86 = r"C:\Program Files (x86)";
    assert_eq!(
        msvc::vswhere(x86),
        r"C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe"
    );
    assert!(msvc::vswhere_args("x86_64")
        .contains(&"Microsoft.VisualStudio.Component.VC.Tools.x86.x64".to_string()));
    assert!(msvc::vswhere_args("aarch64")
        .contains(&"Microsoft.VisualStudio.Component.VC.Tools.ARM64".to_string()));
    let vs = r"C:\Program Files\Microsoft Visual Studio\2022\BuildTools";
    assert_eq!(
        msvc::version_file(vs),
        format!(
            r"{}\VC\Auxiliary\Build\Microsoft.VCToolsVersion.default.txt",
            vs
        )
    );
    let sdk = r"C:\Program Files (x86)\Windows Kits\10\Include\10.0.22621.0";
    let found = msvc::tools(vs, "14.38.33130\r\n", "x86_64", sdk).unwrap();
    let tools = format!(r"{}\VC\Tools\MSVC\14.38.33130", vs);
    assert_eq!(found.compiler, format!(r"{}\bin\Hostx64\x64\cl.exe", tools));
    assert_eq!(
        found.librarian,
        format!(r"{}\bin\Hostx64\x64\lib.exe", tools)
    );
    assert_eq!(
        found.include,
        format!(r"{0}\include;{1}\ucrt;{1}\shared;{1}\um", tools, sdk)
    );
    let arm = msvc::tools(vs, "14.38.33130", "aarch64", sdk).unwrap();
    assert!(arm.compiler.ends_with(r"\bin\HostARM64\arm64\cl.exe"));
    // What cannot name a folder of tools is no answer.
    assert!(msvc::tools(vs, "", "x86_64", sdk).is_none());
    assert!(msvc::tools(vs, r"..\..\x", "x86_64", sdk).is_none());
    assert!(msvc::tools("", "14.38", "x86_64", sdk).is_none());
    assert!(msvc::tools(vs, "14.38", "riscv64", sdk).is_none());

    let sdks = names(&[
        "10.0.19041.0",
        "wdf",
        "10.0.22621.0",
        "10.0.9999.0",
        "8.1",
        "10.0.x.0",
    ]);
    assert_eq!(msvc::newest_sdk(&sdks), Some("10.0.22621.0"));
    assert_eq!(msvc::newest_sdk(&names(&["wdf"])), None);
}

#[test]
fn hashes_a_list_but_its_carriage_returns() {
    let unix = lists::hash(b"GATEWISE_MACRO(a)\n// b\n");
    assert_eq!(lists::hash(b"GATEWISE_MACRO(a)\r\n// b\r\n"), unix);
    for other in [
        &b"GATEWISE_MACRO(a)\n// c\n"[..],
        b"GATEWISE_MACRO(a)\n// b",
        b"",
    ] {
        assert_ne!(lists::hash(other), unix, "{:?}", other);
    }
    // FNV-1a's published value for "a".
    assert_eq!(lists::hash(b"a"), 0xaf63_dc4c_8601_ec8c);
}

#[test]
fn stops_while_a_list_changed_after_its_generated_file() {
    let root = scratch("lists");
    let list = "src/lib/macros.def";
    let write = |path: &str, text: &str| {
        let path = root.join(path);
        fs::create_dir_all(path.parent().unwrap()).unwrap();
        fs::write(path, text).unwrap();
    };
    let listed = "GATEWISE_MACRO(\"stable\", Attribute, SelectorAttribute)\n";
    write(list, listed);
    write("src/bridge/bridge_generated.rs", "// nothing recorded\n");
    write("src/bridge/layout_generated.h", "// nothing recorded\n");
    let generated = format!(
        "pub fn stable() {{}}\n\n{}{}: {:#018x}\n",
        lists::HASH_LINE,
        list,
        lists::hash(listed.as_bytes())
    );
    write("src/lib/macros_generated.rs", &generated);
    assert_eq!(lists::check(&root), Ok(()));

    // A CRLF checkout of the same list agrees.
    write(list, &listed.replace('\n', "\r\n"));
    assert_eq!(lists::check(&root), Ok(()));

    write(
        list,
        "GATEWISE_MACRO(\"beta\", Attribute, SelectorAttribute)\n",
    );
    assert_eq!(
        lists::check(&root),
        Err(
            "src/lib/macros.def changed after src/lib/macros_generated.rs was written: \
             run `cargo run -p gatewise-generate`"
                .to_string()
        )
    );

    fs::remove_file(root.join(list)).unwrap();
    let missing = lists::check(&root).unwrap_err();
    assert!(
        missing.starts_with("cannot read src/lib/macros.def: "),
        "{}",
        missing
    );
}

fn linux_plan() -> plan::Plan {
    plan(LINUX, &linux(), &[])
}

#[test]
fn without_cxx_tries_the_usual_compilers_in_turn() {
    let cases: &[(&str, &str, &[&str])] = &[
        ("linux", "gnu", &["c++", "g++", "clang++"]),
        ("linux", "musl", &["c++", "g++", "clang++"]),
        ("windows", "gnu", &["c++", "g++", "clang++"]),
        ("macos", "", &["clang++", "c++", "g++"]),
        ("freebsd", "", &["clang++", "c++", "g++"]),
        ("illumos", "", &["g++", "c++", "clang++"]),
        ("windows", "msvc", &["cl.exe"]),
    ];
    for (os, env, expected) in cases {
        let platform = platform(os, env, "x86_64", false);
        assert_eq!(
            platform::default_compilers(&platform),
            *expected,
            "{} {}",
            os,
            env
        );
        for (attempt, compiler) in expected.iter().enumerate() {
            let plan = plan::plan(
                "x86_64-host",
                &platform,
                &|_: &str| None,
                &|_: &str| false,
                Path::new("/crate/src"),
                &[],
                attempt,
            );
            assert_eq!(
                plan.compile[0], *compiler,
                "{} {} attempt {}",
                os, env, attempt
            );
            assert_eq!(plan.compiler_source, platform::DEFAULT_SOURCE);
        }
    }
    // A compiler named by a variable is the one used.
    let named = plan(LINUX, &linux(), &[("CXX", "clang++-14")]);
    assert_eq!(named.compile[0], "clang++-14");
    assert_eq!(named.compiler_source, "from CXX");
}

#[cfg(unix)]
#[test]
fn lists_every_compiler_tried_when_none_starts() {
    let root = scratch("none-starts");
    let unit = unity::unit(&names(&["a/a.cpp"]));
    let mut last = linux_plan();
    last.compile[0] = "/nonexistent/clang++".to_string();
    let build = commands::Build {
        dir: root.join("unit"),
        plan: &last,
    };
    let error = match build.start(&unit) {
        Err(commands::Failure::Unstarted(error)) => error,
        _ => panic!("a compiler that is not there started"),
    };
    let message = build.unstarted_compiler(&error, &names(&["c++", "g++"]));
    assert!(
        message.starts_with(
            "gatewise needs a C++20 compiler to build its core, and none of `c++`, `g++` and \
             `/nonexistent/clang++` (the default; looked for in CXX_x86_64-unknown-linux-gnu, \
             CXX_x86_64_unknown_linux_gnu, HOST_CXX and CXX) could be started: "
        ),
        "{}",
        message
    );
    assert!(
        message.ends_with("To fix this, install g++ or clang++, or set CXX to a C++20 compiler."),
        "{}",
        message
    );
}

#[test]
fn knows_the_object_formats_hosts_load() {
    let cases: &[(&[u8], Option<&str>)] = &[
        (b"\x7fELF\x02\x01\x01", Some("ELF")),
        (b"\xcf\xfa\xed\xfe\x07\x00\x00\x01", Some("Mach-O")),
        (b"\xce\xfa\xed\xfe", Some("Mach-O")),
        (b"\xfe\xed\xfa\xcf", Some("Mach-O")),
        (b"\x64\x86\x05\x00", Some("COFF")),
        (b"\x4c\x01\x05\x00", Some("COFF")),
        (b"\x64\xaa\x05\x00", Some("COFF")),
        (b"BC\xc0\xde", None),
        (b"gatewise_expand", None),
        (b"", None),
    ];
    for (bytes, expected) in cases {
        assert_eq!(objects::object_format(bytes), *expected, "{:?}", bytes);
    }
    let host =
        |os: &str, env: &str| platform::host_object_format(&platform(os, env, "x86_64", false));
    assert_eq!(host("linux", "gnu"), "ELF");
    assert_eq!(host("freebsd", ""), "ELF");
    assert_eq!(host("macos", ""), "Mach-O");
    assert_eq!(host("windows", "gnu"), "COFF");
    assert_eq!(host("windows", "msvc"), "COFF");
}

#[test]
fn refuses_objects_made_for_another_platform_and_names_the_fix() {
    let mut mingw = plan(LINUX, &linux(), &[("CXX", "x86_64-w64-mingw32-g++")]);
    mingw.compile.truncate(1);
    let objects = vec![(
        PathBuf::from("unit0.o"),
        b"\x64\x86\x05\x00gatewise_expand".to_vec(),
    )];
    assert_eq!(
        check_objects(&objects, &mingw).unwrap_err(),
        "`x86_64-w64-mingw32-g++` (from CXX) made COFF objects, but this host, \
         x86_64-unknown-linux-gnu, loads macros from ELF ones: it compiles for another \
         platform. The macros run inside the compiler, so gatewise is built for the host even \
         when cross-compiling: set HOST_CXX or CXX_x86_64-unknown-linux-gnu to a C++ compiler \
         for x86_64-unknown-linux-gnu"
    );
    // The host's own format passes, on each kind of host.
    let elf = vec![(PathBuf::from("unit0.o"), b"\x7fELFgatewise_expand".to_vec())];
    assert_eq!(check_objects(&elf, &mingw), Ok(()));
    let mac = platform("macos", "", "aarch64", false);
    let macho = vec![(
        PathBuf::from("unit0.o"),
        b"\xcf\xfa\xed\xfegatewise_expand".to_vec(),
    )];
    assert_eq!(
        check_objects(&macho, &plan("aarch64-apple-darwin", &mac, &[])),
        Ok(())
    );
    assert!(check_objects(&elf, &plan("aarch64-apple-darwin", &mac, &[]))
        .unwrap_err()
        .contains("made ELF objects, but this host, aarch64-apple-darwin, loads macros from Mach-O ones"));
}

/// The gatewise crate's folder, two up from this test crate's.
fn crate_root() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

/// Without the feature `msrv` the core is built from every source but
/// src/msrv/'s and with no define of it; with it, from all of them and with
/// `GATEWISE_MSRV=1`. The sources are this checkout's own.
#[test]
fn the_feature_msrv_alone_brings_its_sources() {
    let src = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../src");
    let (all, _) = unity::scan(&src).unwrap();
    assert!(all.iter().any(|source| source.starts_with("msrv/")), "{:?}", all);
    for enabled in [false, true] {
        let mut sources = all.clone();
        let mut defines = names(&["-DGATEWISE_RUSTC_MINOR=95"]);
        features::apply_msrv(enabled, &mut sources, &mut defines);
        let mut expected: Vec<String> = all.clone();
        let mut expected_defines = names(&["-DGATEWISE_RUSTC_MINOR=95"]);
        if enabled {
            expected_defines.push("-DGATEWISE_MSRV=1".to_string());
        } else {
            expected.retain(|source| !source.starts_with("msrv/"));
        }
        assert_eq!(sources, expected, "feature on: {}", enabled);
        assert_eq!(defines, expected_defines, "feature on: {}", enabled);
    }
}
