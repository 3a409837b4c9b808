#![doc = include_str!("docs/crate.md")]
#![deny(unsafe_op_in_unsafe_fn)]

extern crate proc_macro;

#[path = "../bridge/host/mod.rs"]
mod host;

include!("macros_generated.rs");
