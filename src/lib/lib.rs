#![doc = "Attributes and a `cfg!` macro that keep or drop code depending on the Rust \
compiler that builds it: its version (`#[gatewise::since(1.34)]`), its release channel \
(`#[gatewise::nightly]`) or the date of a nightly. The selection is made when the macros \
expand, so a crate needs no build script of its own to adapt to old and new compilers."]
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

mod host;

include!(concat!(env!("OUT_DIR"), "/macros.rs"));
