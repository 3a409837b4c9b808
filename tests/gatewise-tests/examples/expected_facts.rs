//! Prints the first line the root crate's `facts` example must print on the
//! compiler that builds this, as gatewise's build script reads that compiler
//! (build/rustc_version.rs, run by this crate's build.rs). tools/test-all
//! compares the two.

fn main() {
    let channel = match env!("GATEWISE_TESTS_CHANNEL") {
        "Stable" => "stable",
        "Beta" => "beta",
        "Nightly" => "nightly",
        "Dev" => "nightly without a date (a development build)",
        other => panic!("no such channel: {}", other),
    };
    println!("compiler: 1.{} {}", env!("GATEWISE_TESTS_MINOR"), channel);
}
