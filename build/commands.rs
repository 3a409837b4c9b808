// Runs the plan: the core's unity file compiled by one child process, its
// object checked, then archived. Output is shown only for a failure.

use crate::lookup::push_names;
use crate::objects::check_objects;
use crate::plan::Plan;
use crate::text::{concat, lossy, push_display};
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

/// Why a build failed: the compiler could not be started at all, so another
/// may be tried, or anything else, said in full.
pub enum Failure {
    Unstarted(io::Error),
    Failed(String),
}

pub struct Build<'a> {
    /// Where the unit goes, `unit.cpp`, with its object. The compiler runs
    /// there and is given the names alone, so that nothing in a compile
    /// depends on the target folder and a compiler cache such as ccache finds
    /// it again from any other.
    pub dir: PathBuf,
    pub plan: &'a Plan,
}

/// A compile under way: the compiler, and its command as a message shows it.
pub struct Compiling {
    child: Child,
    shown: String,
}

/// The unit's object, as the compiler is told to name it in `Build::dir`.
fn object_name(plan: &Plan) -> String {
    concat(&["unit.", plan.object_extension])
}

impl Build<'_> {
    /// Writes `unit` as `unit.cpp` and starts the compiler on it, so that
    /// the script can go on while it runs.
    pub fn start(&self, unit: &str) -> Result<Compiling, Failure> {
        let plan = self.plan;
        // Made on the first build; a failure to make it shows in the write.
        let _ = fs::create_dir(self.dir.as_path());
        if let Err(e) = fs::write(self.dir.join("unit.cpp").as_path(), unit.as_bytes()) {
            let mut message = concat(&["cannot write ", &lossy(&self.dir), ": "]);
            push_display(&mut message, &e);
            return Err(Failure::Failed(message));
        }
        let mut words = Vec::new();
        plan.unit_args(&mut words, "unit.cpp", &object_name(plan));
        let mut command = command(&plan.compile, &words, &self.dir, plan);
        // Diagnostics go to stderr; cargo reads our stdout for its own lines.
        // MSVC's drivers print the source's name on stdout.
        command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        let child = match command.spawn() {
            Ok(child) => child,
            Err(e) => return Err(Failure::Unstarted(e)),
        };
        let mut shown = String::new();
        push_shown(&mut shown, &plan.compile, &words);
        Ok(Compiling { child, shown })
    }

    /// Waits for the compile, checks its object and archives it as `archive`;
    /// else says what failed.
    pub fn finish(&self, compiling: Compiling, archive: &Path) -> Result<(), String> {
        let plan = self.plan;
        // Output is shown only for a failure: a successful build prints nothing.
        let mut failures = String::new();
        report(&mut failures, &compiling.shown, &compiling.child.wait_with_output());
        if !failures.is_empty() {
            return Err(failures);
        }
        let objects = [lossy(&self.dir.join(object_name(plan).as_str()))];
        check_objects(&objects, plan)?;
        if plan.archive.is_empty() {
            return crate::archive::write(archive, &objects[0]);
        }
        // `ar` adds to an existing archive: start afresh so no stale object stays.
        let _ = fs::remove_file(archive);
        let args = plan.archive_args(&lossy(archive), &objects);
        let output = command(&args, &[], &self.dir, plan).output();
        let mut shown = String::new();
        push_shown(&mut shown, &args, &[]);
        report(&mut failures, &shown, &output);
        if failures.is_empty() {
            Ok(())
        } else {
            Err(failures)
        }
    }

    /// What to say when the compiler could not be started; `tried` are the
    /// default compilers tried before it, which could not be started either.
    pub fn unstarted_compiler(&self, error: &io::Error, tried: &[String]) -> String {
        let plan = self.plan;
        let fix = if plan.family.is_msvc() {
            "install Visual Studio's C++ build tools and run cargo from a Developer Command Prompt, \
             or set CXX to a C++20 compiler"
        } else {
            "install g++ or clang++, or set CXX to a C++20 compiler"
        };
        let mut text = String::from("gatewise needs a C++20 compiler to build its core, and ");
        if !tried.is_empty() {
            text.push_str("none of ");
        }
        let count = tried.len() + 1;
        let mut i = 0;
        while i < count {
            text.push_str(separator(i, count));
            text.push('`');
            text.push_str(if i < tried.len() {
                &tried[i]
            } else {
                &plan.compile[0]
            });
            text.push('`');
            i += 1;
        }
        text.push_str(" (");
        text.push_str(&plan.compiler_source);
        text.push_str("; looked for in ");
        let mut names = Vec::new();
        push_names(&mut names, "CXX", &plan.host);
        i = 0;
        while i < names.len() {
            text.push_str(separator(i, names.len()));
            text.push_str(&names[i]);
            i += 1;
        }
        text.push_str(if tried.is_empty() {
            ") could not be started: "
        } else {
            ") could be started: "
        });
        push_display(&mut text, error);
        text.push_str(".\nTo fix this, ");
        text.push_str(fix);
        text.push('.');
        text
    }
}

// What comes before item `i` of a list of `count`: `a`, `a and b`, `a, b and c`.
fn separator(i: usize, count: usize) -> &'static str {
    if i == 0 {
        ""
    } else if i + 1 == count {
        " and "
    } else {
        ", "
    }
}

/// Adds to `failures` what went wrong with the command `shown` (as
/// `push_shown` shows it), if anything: that it could not run, or its exit
/// status and what it printed.
pub fn report(failures: &mut String, shown: &str, output: &io::Result<Output>) {
    if let Ok(output) = output {
        if output.status.success() {
            return;
        }
    }
    if !failures.is_empty() {
        failures.push_str("\n\n");
    }
    match output {
        Ok(output) => {
            failures.push_str(shown);
            failures.push_str(" failed (");
            push_display(failures, &output.status);
            failures.push_str("):");
            push_output(failures, &output.stdout);
            push_output(failures, &output.stderr);
        }
        Err(e) => {
            failures.push_str("cannot run ");
            failures.push_str(shown);
            failures.push_str(": ");
            push_display(failures, e);
        }
    }
}

/// The command `words` followed by `more`, as a shell would show it, quoted
/// in backticks.
pub fn push_shown(text: &mut String, words: &[String], more: &[String]) {
    text.push('`');
    let mut first = true;
    for word in words {
        if !first {
            text.push(' ');
        }
        text.push_str(word);
        first = false;
    }
    for word in more {
        text.push(' ');
        text.push_str(word);
    }
    text.push('`');
}

// What a tool printed on one stream, on a line of its own, without the
// white space it ends with.
fn push_output(failures: &mut String, stream: &[u8]) {
    let mut end = stream.len();
    while end > 0 && stream[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    if end > 0 {
        failures.push('\n');
        // Owned, as `text::lossy` says.
        failures.push_str(&String::from(String::from_utf8_lossy(&stream[0..end])));
    }
}

// The command `words` followed by `more`, run in `dir` with the plan's
// variables. Never dropped: a `Command`'s drop is its environment map's,
// some hundred functions for every clean build to compile (5% of this
// script's compile), and the script ends right after its few commands.
fn command(words: &[String], more: &[String], dir: &Path, plan: &Plan) -> ManuallyDrop<Command> {
    let mut command = ManuallyDrop::new(Command::new(&words[0]));
    command.args(&words[1..]).args(more).current_dir(dir);
    #[cfg(any(windows, test))]
    if let Some(include) = &plan.include {
        command.env("INCLUDE", include);
    }
    // Only MSVC's tools are given variables.
    #[cfg(not(any(windows, test)))]
    let _ = plan;
    command
}
