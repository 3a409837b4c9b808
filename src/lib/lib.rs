#![doc = include_str!("docs/crate.md")]
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

#[path = "../bridge/host/mod.rs"]
mod host;

include!("macros_generated.rs");

// The README's examples run with the doctests, so that the crate page shows
// code that builds.
#[cfg(doctest)]
#[doc = include_str!("../../README.md")]
struct ReadmeExamples;
