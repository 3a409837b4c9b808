// The figures of the core's compile that were picked by measuring, in one
// place: what a cold build spends compiling the core against what each macro
// call then costs.

/// The optimisation level of the core with g++: -Og compiles in 60% of the
/// time of -O1 and 40% of -O2, while a macro call costs within 1% of the
/// instructions of either (the cost is in the compiler's token calls, not in
/// the core). -O0 would save some 0.05 s of a cold build on two cores, but
/// cost 4 to 5% more instructions a use, which every check of a user's crate
/// pays again, not only a clean build.
pub const OPT_LEVEL: &str = "-Og";

/// clang reads -Og as -O1, which compiles the core in five times the time of
/// -O0, for 5% more instructions a macro call at -O0: a user would need some
/// hundred thousand macro calls to win back the compile. The same holds for
/// clang-cl (build/msvc.rs); MSVC's cl.exe, unmeasured, keeps its usual -O1.
pub const CLANG_OPT_LEVEL: &str = "-O0";

/// The most units compiled at once. Each unit parses the standard headers
/// again, so past two the CPU time grows faster than the wall time shrinks:
/// with g++ 12, two units compiled the core in 55 to 80% of one's wall time
/// for 1.2 to 1.3 times its CPU, four in 45 to 60% for 1.7 times. Cargo runs
/// the build script while other crates compile, and it holds one job token,
/// so more compilers only take their cores.
pub const MAX_UNITS: usize = 2;
