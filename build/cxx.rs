// Compiles the C++ core into a static library. The tool lookup is pure (it is
// given the environment as a function) so its order can be tested.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::thread;

/// Reads one environment variable; `None` when unset.
pub type Env<'a> = &'a dyn Fn(&str) -> Option<String>;

const FLAGS: &[&str] = &[
    "-std=c++20",
    "-O2",
    "-fPIC",
    "-fvisibility=hidden",
    "-Isrc",
    "-DNDEBUG",
];

/// The variables consulted for `var`, most specific first. The core runs
/// inside the compiler, so it is built for the host, never the target.
pub fn env_names(var: &str, host: &str) -> Vec<String> {
    vec![
        format!("{}_{}", var, host),
        format!("{}_{}", var, host.replace('-', "_")),
        format!("HOST_{}", var),
        var.to_string(),
    ]
}

/// The value of the first of `env_names` that is set, even if empty.
pub fn lookup(var: &str, host: &str, env: Env) -> Option<String> {
    env_names(var, host).iter().find_map(|name| env(name))
}

/// A tool as words (`ccache g++` is two), or `default` when unset or blank.
pub fn tool(var: &str, default: &str, host: &str, env: Env) -> Vec<String> {
    let words = words(lookup(var, host, env));
    if words.is_empty() {
        vec![default.to_string()]
    } else {
        words
    }
}

/// Extra compiler flags from `CXXFLAGS` (and its host-specific forms).
pub fn flags(host: &str, env: Env) -> Vec<String> {
    words(lookup("CXXFLAGS", host, env))
}

/// The C++ runtime to link, or `None`. `CXXSTDLIB` overrides it; empty means none.
pub fn stdlib(host: &str, compiler: &[String], flags: &[String], env: Env) -> Option<String> {
    if let Some(chosen) = lookup("CXXSTDLIB", host, env) {
        return Some(chosen).filter(|name| !name.is_empty());
    }
    let libcxx = ["apple", "freebsd", "openbsd"]
        .iter()
        .any(|os| host.contains(os))
        || compiler
            .iter()
            .chain(flags)
            .any(|word| word == "-stdlib=libc++");
    Some(if libcxx { "c++" } else { "stdc++" }.to_string())
}

/// Every variable the lookups above may read, for rerun-if-env-changed.
pub fn watched(host: &str) -> Vec<String> {
    ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"]
        .iter()
        .flat_map(|var| env_names(var, host))
        .collect()
}

fn words(value: Option<String>) -> Vec<String> {
    value
        .unwrap_or_default()
        .split_whitespace()
        .map(str::to_string)
        .collect()
}

/// The translation units, `src/*/*.cpp` relative to `root`, sorted.
pub fn sources(root: &Path) -> Result<Vec<PathBuf>, String> {
    let read =
        |dir: &Path| fs::read_dir(dir).map_err(|e| format!("cannot list {}: {}", dir.display(), e));
    let mut found = Vec::new();
    for folder in read(&root.join("src"))? {
        let folder = folder.map_err(|e| e.to_string())?.path();
        if !folder.is_dir() {
            continue;
        }
        for file in read(&folder)? {
            let file = file.map_err(|e| e.to_string())?.path();
            if file.extension().map_or(false, |ext| ext == "cpp") && file.is_file() {
                found.push(file.strip_prefix(root).unwrap_or(&file).to_path_buf());
            }
        }
    }
    found.sort();
    Ok(found)
}

pub struct Build<'a> {
    /// Where `src/` is; the compiler runs there so diagnostics name `src/...`.
    pub root: &'a Path,
    pub out_dir: &'a Path,
    pub compiler: Vec<String>,
    /// The version defines, then the user's flags (last, so they can override).
    pub extra_flags: Vec<String>,
    pub archiver: Vec<String>,
    pub jobs: usize,
}

struct Failure {
    /// The tool could not be started at all: saying so once is enough.
    spawn: bool,
    message: String,
}

impl Build<'_> {
    /// Compiles `sources` in parallel and archives them as `lib<name>.a`.
    pub fn run(&self, sources: &[PathBuf], name: &str) -> Result<(), String> {
        let obj_dir = self.out_dir.join("obj");
        // src/lib/tokens.cpp -> OUT_DIR/obj/lib/tokens.o
        let objects: Vec<PathBuf> = sources
            .iter()
            .map(|src| {
                obj_dir
                    .join(src.strip_prefix("src").unwrap_or(src))
                    .with_extension("o")
            })
            .collect();
        for dir in objects.iter().filter_map(|object| object.parent()) {
            fs::create_dir_all(dir)
                .map_err(|e| format!("cannot create {}: {}", dir.display(), e))?;
        }

        let next = AtomicUsize::new(0);
        let jobs = self.jobs.clamp(1, sources.len().max(1));
        let mut failures: Vec<(usize, Failure)> = thread::scope(|scope| {
            let workers: Vec<_> = (0..jobs)
                .map(|_| {
                    scope.spawn(|| {
                        let mut failed = Vec::new();
                        loop {
                            let i = next.fetch_add(1, Ordering::Relaxed);
                            if i >= sources.len() {
                                return failed;
                            }
                            if let Err(failure) = self.compile(&sources[i], &objects[i]) {
                                failed.push((i, failure));
                            }
                        }
                    })
                })
                .collect();
            workers
                .into_iter()
                .flat_map(|worker| worker.join().unwrap_or_default())
                .collect()
        });
        failures.sort_by_key(|(i, _)| *i);
        if let Some((_, failure)) = failures.iter().find(|(_, f)| f.spawn) {
            return Err(failure.message.clone());
        }
        if !failures.is_empty() {
            let messages: Vec<String> = failures.into_iter().map(|(_, f)| f.message).collect();
            return Err(messages.join("\n\n"));
        }

        let archive = self.out_dir.join(format!("lib{}.a", name));
        // `ar` adds to an existing archive; start afresh so no stale object stays.
        if archive.exists() {
            fs::remove_file(&archive)
                .map_err(|e| format!("cannot remove {}: {}", archive.display(), e))?;
        }
        let mut command = command(&self.archiver, self.root);
        command.arg("crs").arg(&archive).args(&objects);
        run(command).map_err(|f| f.message)
    }

    fn compile(&self, source: &Path, object: &Path) -> Result<(), Failure> {
        let mut command = command(&self.compiler, self.root);
        command
            .args(FLAGS)
            .args(&self.extra_flags)
            .arg("-c")
            .arg(source)
            .arg("-o")
            .arg(object);
        run(command)
    }
}

fn command(words: &[String], dir: &Path) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]).current_dir(dir);
    command
}

fn shown(command: &Command) -> String {
    let mut text = command.get_program().to_string_lossy().into_owned();
    for arg in command.get_args() {
        text.push(' ');
        text.push_str(&arg.to_string_lossy());
    }
    text
}

// Output is kept only for a failure: a successful build prints nothing.
fn run(mut command: Command) -> Result<(), Failure> {
    let output = command.output().map_err(|e| Failure {
        spawn: true,
        message: format!("cannot run `{}`: {}", shown(&command), e),
    })?;
    if output.status.success() {
        return Ok(());
    }
    let mut message = format!("`{}` failed ({}):", shown(&command), output.status);
    for stream in [&output.stdout, &output.stderr] {
        let text = String::from_utf8_lossy(stream);
        if !text.trim().is_empty() {
            message.push('\n');
            message.push_str(text.trim_end());
        }
    }
    Err(Failure {
        spawn: false,
        message,
    })
}
