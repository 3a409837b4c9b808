// Compiles the C++ core into a static library: the sources grouped into one
// unity file per job, all compiled at once by child processes, then archived.
// The tool lookup is pure (it is given the environment as a function) so its
// order can be tested.
//
// Every clean build compiles this file without optimisation, so it keeps to
// plain loops over bytes and `&str`: each generic helper, iterator chain or
// string search of std used here is more code that rustc generates and LLVM
// compiles before the build can start.

use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Output, Stdio};

/// Reads one environment variable; `None` when unset.
pub type Env<'a> = &'a dyn Fn(&str) -> Option<String>;

/// The optimisation level of the core: what a cold build spends compiling it
/// against what each macro call then costs, picked by measuring both. With
/// g++, -Og compiles in 60% of the time of -O1 and 40% of -O2, while a macro
/// call costs within 1% of the instructions of either (the cost is in the
/// compiler's token calls, not in the core); -O0 costs 5% more per call.
/// clang reads -Og as -O1.
const OPT_LEVEL: &str = "-Og";

/// Every other flag. The compilers run in the crate root, so `-Isrc` is where
/// the unity files find the sources (and the sources each other's headers).
const FLAGS: &[&str] = &[
    "-std=c++20",
    "-fPIC",
    "-fvisibility=hidden",
    "-Isrc",
    "-DNDEBUG",
];

/// What the environment chooses for the build.
pub struct Tools {
    /// `CXX` as words (`ccache g++` is two), or `c++`.
    pub compiler: Vec<String>,
    /// `CXXFLAGS` as words.
    pub flags: Vec<String>,
    /// `AR` as words, or `ar`.
    pub archiver: Vec<String>,
    /// The C++ runtime to link, or none: `CXXSTDLIB` (empty for none), or
    /// the one of the platform and compiler.
    pub stdlib: Option<String>,
    /// Every variable read, for rerun-if-env-changed.
    pub watched: Vec<String>,
}

/// Reads `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB`, each from the first of
/// `VAR_<host>`, `VAR_<host with underscores>`, `HOST_VAR` and `VAR` that is
/// set, even if empty. The core runs inside the compiler, so it is built for
/// the host, never for the target.
pub fn tools(host: &str, env: Env) -> Tools {
    let mut underscored = String::with_capacity(host.len());
    for c in host.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    let hosts = [host, &underscored];
    let mut watched = Vec::with_capacity(16);
    let compiler = lookup("CXX", hosts, env, &mut watched);
    let flags = lookup("CXXFLAGS", hosts, env, &mut watched);
    let archiver = lookup("AR", hosts, env, &mut watched);
    let stdlib = lookup("CXXSTDLIB", hosts, env, &mut watched);
    let mut compiler = words(compiler);
    if compiler.is_empty() {
        compiler.push("c++".to_string());
    }
    let flags = words(flags);
    let mut archiver = words(archiver);
    if archiver.is_empty() {
        archiver.push("ar".to_string());
    }
    let stdlib = match stdlib {
        Some(chosen) if chosen.is_empty() => None,
        Some(chosen) => Some(chosen),
        None => Some(default_stdlib(host, &compiler, &flags).to_string()),
    };
    Tools {
        compiler,
        flags,
        archiver,
        stdlib,
        watched,
    }
}

// The first of `VAR_<host>`, `VAR_<host with underscores>`, `HOST_VAR` and
// `VAR` that is set, each added to `watched`.
fn lookup(var: &str, hosts: [&str; 2], env: Env, watched: &mut Vec<String>) -> Option<String> {
    let first = watched.len();
    watched.push(format!("{}_{}", var, hosts[0]));
    watched.push(format!("{}_{}", var, hosts[1]));
    watched.push(format!("HOST_{}", var));
    watched.push(var.to_string());
    for name in &watched[first..] {
        if let Some(value) = env(name) {
            return Some(value);
        }
    }
    None
}

// Systems whose compiler is clang with its own runtime, by the vendor or the
// system part of the triple; or a compiler told to use that runtime.
fn default_stdlib(host: &str, compiler: &[String], flags: &[String]) -> &'static str {
    let mut libcxx = false;
    let mut rest = Some(host);
    while let Some(text) = rest {
        let part = match text.split_once('-') {
            Some((part, more)) => {
                rest = Some(more);
                part
            }
            None => {
                rest = None;
                text
            }
        };
        libcxx |= part == "apple" || part == "freebsd" || part == "openbsd";
    }
    for word in compiler {
        libcxx |= word == "-stdlib=libc++";
    }
    for word in flags {
        libcxx |= word == "-stdlib=libc++";
    }
    if libcxx {
        "c++"
    } else {
        "stdc++"
    }
}

// The words of a variable, split at ASCII white space.
fn words(value: Option<String>) -> Vec<String> {
    let mut words = Vec::new();
    let text = value.unwrap_or_default();
    let mut start = 0;
    for (i, byte) in text.bytes().enumerate() {
        if byte.is_ascii_whitespace() {
            if i > start {
                words.push(text[start..i].to_string());
            }
            start = i + 1;
        }
    }
    if text.len() > start {
        words.push(text[start..].to_string());
    }
    words
}

/// The translation units `src/*/*.cpp`, relative to `src` (`expr/expr.cpp`)
/// and sorted, so that the units are the same on every machine. Names that
/// are not UTF-8 are skipped: they could not be written into a unit.
pub fn sources(src: &Path) -> Vec<String> {
    let mut found = Vec::new();
    let folders = match fs::read_dir(src) {
        Ok(folders) => folders,
        Err(e) => fail(&format!("cannot list {}: {}", src.display(), e)),
    };
    for folder in folders {
        // Anything that cannot be listed is no folder of sources.
        let folder = match folder {
            Ok(folder) => folder,
            Err(_) => continue,
        };
        let files = match fs::read_dir(folder.path()) {
            Ok(files) => files,
            Err(_) => continue,
        };
        for file in files {
            let file = match file {
                Ok(file) => file,
                Err(_) => continue,
            };
            let (folder, file) = (folder.file_name(), file.file_name());
            if let (Some(folder), Some(file)) = (folder.to_str(), file.to_str()) {
                if file.ends_with(".cpp") {
                    found.push(format!("{}/{}", folder, file));
                }
            }
        }
    }
    // An insertion sort: a dozen names, and far less code than the slice sorts.
    for i in 1..found.len() {
        let mut j = i;
        while j > 0 && found[j - 1] > found[j] {
            found.swap(j - 1, j);
            j -= 1;
        }
    }
    found
}

/// The text of each unity file: one unit per job, that is per cargo's -j
/// (`num_jobs`, from NUM_JOBS, so that `cargo build -j1` compiles a single
/// unit), but at most one per source; the sources in order, spread so that
/// the units hold about as many bytes each (`sizes`, one per source), since
/// the compile time of a source follows its size. A unit parses the standard
/// headers once for all its sources, so on few cores the core compiles in a
/// fraction of the time; the sources therefore must not clash when included
/// together (names in anonymous namespaces).
pub fn units(sources: &[String], sizes: &[u64], num_jobs: Option<&str>) -> Vec<String> {
    let mut jobs = 0;
    for byte in num_jobs.unwrap_or("").bytes() {
        if !byte.is_ascii_digit() || jobs > sources.len() {
            break;
        }
        jobs = jobs * 10 + usize::from(byte - b'0');
    }
    if jobs == 0 {
        jobs = match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        };
    }
    let jobs = jobs.min(sources.len()).max(1) as u64;
    let mut total = 0;
    for i in 0..sources.len() {
        total += sizes.get(i).copied().unwrap_or(1).max(1);
    }
    let mut units: Vec<String> = Vec::new();
    let mut before = 0;
    let mut last = u64::MAX;
    for (i, source) in sources.iter().enumerate() {
        let size = sizes.get(i).copied().unwrap_or(1).max(1);
        // The unit whose share of the bytes holds the middle of this source.
        let unit = (2 * before + size) * jobs / (2 * total);
        if unit != last {
            units.push(String::new());
            last = unit;
        }
        if let Some(text) = units.last_mut() {
            text.push_str("#include \"");
            text.push_str(source);
            text.push_str("\"\n");
        }
        before += size;
    }
    units
}

pub struct Build<'a> {
    /// Where `src/` is; the compilers run there so diagnostics name `src/...`.
    pub root: &'a Path,
    /// Where the unity files go, each with its object.
    pub dir: PathBuf,
    pub compiler: &'a [String],
    /// After ours: the version defines, then the user's flags.
    pub flags: Vec<String>,
    pub archiver: &'a [String],
}

impl Build<'_> {
    /// Writes `units` as `unit<N>.cpp`, compiles them all at once, one child
    /// process each, and archives the objects as `archive`.
    pub fn run(&self, units: &[String], archive: &Path) -> Result<(), String> {
        // Made on the first build; a failure to make it shows in the writes.
        let _ = fs::create_dir(&self.dir);
        let mut archiving = command(self.archiver, self.root);
        archiving.arg("crs").arg(archive);
        let mut jobs = Vec::with_capacity(units.len());
        for (number, text) in units.iter().enumerate() {
            let unit = self.dir.join(format!("unit{}.cpp", number));
            let object = unit.with_extension("o");
            if let Err(e) = fs::write(&unit, text) {
                fail(&format!("cannot write {}: {}", unit.display(), e));
            }
            let mut command = command(self.compiler, self.root);
            command.arg(OPT_LEVEL).args(FLAGS).args(&self.flags);
            command.arg("-c").arg(&unit).arg("-o").arg(&object);
            // Diagnostics go to stderr; cargo reads our stdout for its own lines.
            command
                .stdin(Stdio::null())
                .stdout(Stdio::null())
                .stderr(Stdio::piped());
            archiving.arg(object);
            let child = command.spawn();
            // A compiler that cannot be started is said once.
            let unstarted = child.is_err();
            jobs.push((command, child));
            if unstarted {
                break;
            }
        }

        // Output is shown only for a failure: a successful build prints nothing.
        // A compiler that fills its pipe while an earlier one is read waits for
        // its turn, which takes more output than a unit ever prints.
        let mut failures = String::new();
        for (command, child) in jobs {
            report(
                &mut failures,
                &command,
                &child.and_then(Child::wait_with_output),
            );
        }
        if failures.is_empty() {
            // `ar` adds to an existing archive: start afresh so no stale object stays.
            let _ = fs::remove_file(archive);
            let output = archiving.output();
            report(&mut failures, &archiving, &output);
        }
        if failures.is_empty() {
            Ok(())
        } else {
            Err(failures)
        }
    }
}

/// Adds to `failures` what went wrong with `command`, if anything: that it
/// could not run, or its exit status and what it printed.
pub fn report(failures: &mut String, command: &Command, output: &io::Result<Output>) {
    let message = match output {
        Ok(output) if output.status.success() => return,
        Ok(output) => format!("`{}` failed ({}):", shown(command), output.status),
        Err(e) => format!("cannot run `{}`: {}", shown(command), e),
    };
    if !failures.is_empty() {
        failures.push_str("\n\n");
    }
    failures.push_str(&message);
    if let Ok(output) = output {
        for stream in &[&output.stdout, &output.stderr] {
            let mut end = stream.len();
            while end > 0 && stream[end - 1].is_ascii_whitespace() {
                end -= 1;
            }
            if end > 0 {
                failures.push('\n');
                failures.push_str(&String::from_utf8_lossy(&stream[..end]));
            }
        }
    }
}

fn command(words: &[String], dir: &Path) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]).current_dir(dir);
    command
}

/// The command as a shell would show it, for messages.
pub fn shown(command: &Command) -> String {
    let mut text = command.get_program().to_string_lossy().into_owned();
    for arg in command.get_args() {
        text.push(' ');
        text.push_str(&arg.to_string_lossy());
    }
    text
}

/// Ends the build script with `message`, for what no build can get past.
pub fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}
