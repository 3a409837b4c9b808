// The token host over proc_macro: the C++ core sees tokens only as handles into
// a Store that lives on the stack for one macro call.
//
// A handle is its slot's index + 1, so 0 is never one. A handle that is 0,
// stale or of the wrong kind is a bug in the core, as is a value no constant
// of its enum names: the call does nothing, answers 0 (or the like), and the
// store keeps the first such failure, so that the macro reports an internal
// error that says what happened instead of emitting wrong code.
//
// This file is the entry and the table the core calls through; store.rs holds
// the handles' slots, pending.rs the streams the core builds, calls.rs one
// method per call of bridge.def, failure.rs what went wrong and its message.

mod calls;
mod failure;
mod pending;
mod store;

use failure::{internal_error_message, panic_message, Fault};
use pending::PendingStream;
use proc_macro::{Group, Ident, Literal, Punct, Span, TokenStream, TokenTree};
use std::any::Any;
use std::ffi::c_void;
use std::panic::{catch_unwind, AssertUnwindSafe};
use store::Store;

include!("../bridge_generated.rs");

extern "C" {
    fn gatewise_expand(
        host: *const GatewiseHost,
        macro_index: u32,
        args: StreamHandle,
        item: StreamHandle,
        compiler: CompilerInfo,
        lints: Lints,
        rust_version: Utf8,
    ) -> StreamHandle;
}

/// The compiler that builds this library, which is the one that loads it, as
/// the build script read it from `rustc -vV`. Read while the library compiles:
/// a value that is none fails that compile.
const COMPILER: CompilerInfo = CompilerInfo {
    minor: decimal(env!("GATEWISE_RUSTC_MINOR")),
    patch: decimal(env!("GATEWISE_RUSTC_PATCH")),
    channel: channel(env!("GATEWISE_RUSTC_CHANNEL")),
    year: decimal(env!("GATEWISE_RUSTC_YEAR")),
    month: decimal(env!("GATEWISE_RUSTC_MONTH")),
    day: decimal(env!("GATEWISE_RUSTC_DAY")),
};

// One or more decimal digits.
const fn decimal(text: &str) -> u32 {
    let bytes = text.as_bytes();
    if bytes.is_empty() {
        panic!("a GATEWISE_RUSTC_ number is empty");
    }
    let mut value = 0;
    let mut at = 0;
    while at < bytes.len() {
        if !bytes[at].is_ascii_digit() {
            panic!("a GATEWISE_RUSTC_ number is not decimal digits");
        }
        value = value * 10 + (bytes[at] - b'0') as u32;
        at += 1;
    }
    value
}

// The enumerator of that name.
const fn channel(name: &str) -> CompilerChannel {
    match name.as_bytes() {
        b"Stable" => CompilerChannel(CompilerChannel::STABLE),
        b"Beta" => CompilerChannel(CompilerChannel::BETA),
        b"Nightly" => CompilerChannel(CompilerChannel::NIGHTLY),
        b"Dev" => CompilerChannel(CompilerChannel::DEV),
        _ => panic!("GATEWISE_RUSTC_CHANNEL names no channel"),
    }
}

/// Runs macro number `macro_index` of macros.def through the core.
pub fn expand(macro_index: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut store = Store::new();
    let args = store.put_stream(PendingStream::from(args));
    let item = match item {
        Some(item) => store.put_stream(PendingStream::from(item)),
        None => StreamHandle(0),
    };
    let host = GatewiseHost::new(&mut store);
    // The feature `msrv` asks for the crate's rust-version, which cargo gives
    // rustc, so this macro, in the environment: read at every call, as one
    // compiler process may build several crates. Without the feature the
    // core has none of its code, and nothing is read.
    let lints = if cfg!(feature = "msrv") {
        Lints(Lints::MSRV)
    } else {
        Lints(Lints::ALLOW)
    };
    #[cfg(feature = "msrv")]
    let rust_version = std::env::var("CARGO_PKG_RUST_VERSION").unwrap_or_default();
    #[cfg(feature = "msrv")]
    let rust_version_text = Utf8 {
        ptr: rust_version.as_ptr(),
        len: rust_version.len(),
    };
    // Empty text may point anywhere, as `Utf8::as_str` says.
    #[cfg(not(feature = "msrv"))]
    let rust_version_text = Utf8 {
        ptr: std::ptr::null(),
        len: 0,
    };
    // SAFETY: the table's ctx is `store`, which outlives the call and is not
    // used while it runs; the core consumes the two handles, touches tokens
    // only through the table, keeping each shim's contract, and reads
    // `rust_version`, alive until the call returns, only while it runs.
    let output = unsafe {
        gatewise_expand(
            &host,
            macro_index,
            args,
            item,
            COMPILER,
            lints,
            rust_version_text,
        )
    };
    // What goes wrong from here on is the core's result.
    store.record.call = None;
    let output = if output.0 == 0 {
        store.record.keep(Fault::NoStream);
        None
    } else {
        store.take_stream(output)
    };
    match (output, store.record.first) {
        (Some(output), None) => output.finish(),
        (_, failure) => internal_error(&internal_error_message(macro_index, failure)),
    }
}

// `compile_error! { ... }`: braces make it valid as an item and as an expression.
fn internal_error(message: &str) -> TokenStream {
    let message = TokenTree::Literal(Literal::string(message));
    // Built as the core's streams are, so that it adds no code of its own.
    let mut stream = PendingStream::with_capacity(3);
    stream.push(TokenTree::Ident(Ident::new(
        "compile_error",
        Span::call_site(),
    )));
    stream.push(TokenTree::Punct(Punct::new(
        '!',
        proc_macro::Spacing::Alone,
    )));
    let group = Group::new(proc_macro::Delimiter::Brace, message.into());
    stream.push(TokenTree::Group(group));
    stream.finish()
}

impl Store {
    /// The store behind `ctx`, told that call `name` runs.
    ///
    /// # Safety
    /// `ctx` must be the `&mut Store` a `GatewiseHost` was made from, alive and
    /// not otherwise in use while the answer is.
    unsafe fn for_call<'a>(ctx: *mut c_void, name: &'static str) -> &'a mut Store {
        // SAFETY: as the caller promises, ctx is a live store no one else uses.
        let store = unsafe { &mut *(ctx as *mut Store) };
        store.record.call = Some(name);
        store
    }

    /// A panic of the call running is its failure, since it must not unwind
    /// into C++; the shim then answers its zero value.
    fn panicked(&mut self, payload: Box<dyn Any + Send>) {
        let message = panic_message(&*payload);
        self.record.keep(Fault::Panic(message));
    }
}
