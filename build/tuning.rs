// The figures of the core's compile that were picked by measuring, in one
// place: what a cold build spends compiling the core against what each macro
// call then costs.

/// The optimisation level of the core, chosen by what a real project's clean
/// build pays (bench/run's project scenario: a binary on serde, serde_json,
/// anyhow, thiserror, regex and log, cold on two cores). There every core is
/// busy with some crate, so the core's compile costs the build its CPU time.
/// With g++ 12, in instructions (callgrind): one unit compiles in 2.16 G at
/// -O0 and 2.61 G at -Og, and -Og in two units took 2.91 G. Per use, the
/// bench's mix costs 366k instructions an item at -O0 against 354k at -Og,
/// 1.15 and 1.11 times the identity macro with its lint allowance: some 4 us
/// a macro call, so a crate with fifty gated items pays 0.2 ms a check for
/// the 0.1 s of CPU every clean build of it saves, on every CI run.
pub const OPT_LEVEL: &str = "-O0";

/// clang 14: one unit compiles in 1.0 G instructions at -O0 and 7.2 G at -O1
/// (which is also what it makes of -Og), for a mix item of 364k instructions
/// against 351k. The same holds for clang-cl (build/msvc.rs); MSVC's cl.exe,
/// unmeasured, keeps its usual -O1.
pub const CLANG_OPT_LEVEL: &str = "-O0";

// And one unit (unity::unit), with every compiler. Each unit parses the
// standard headers again, and cargo counts the build script as one job
// however many compilers it starts: in a project's build, where other crates
// hold the other cores, a second unit is only more CPU. With g++ 12 at -O0,
// one unit compiles the core in 2.16 G instructions, two in 2.63 G; with
// clang 14, 1.0 G against 1.2 G; though a build of gatewise alone on an idle
// machine would end sooner with two.
