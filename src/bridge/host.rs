// The token host over proc_macro: the C++ core sees tokens only as handles into
// a Store that lives on the stack for one macro call.
//
// A handle is its slot's index + 1, so 0 is never one. A handle that is 0,
// stale or of the wrong kind is a bug in the core, as is a value no constant
// of its enum names: the call does nothing, answers 0 (or the like), and the
// store keeps the first such failure, so that the macro reports an internal
// error that says what happened instead of emitting wrong code.

use proc_macro::{token_stream, Group, Ident, Literal, Punct, Span, TokenStream, TokenTree};
use std::any::Any;
use std::ffi::c_void;
use std::panic::{self, AssertUnwindSafe};

include!("bridge_generated.rs");

extern "C" {
    fn gatewise_expand(
        host: *const GatewiseHost,
        macro_index: u32,
        args: StreamHandle,
        item: StreamHandle,
    ) -> StreamHandle;
}

/// Runs macro number `macro_index` of macros.def through the core.
pub fn expand(macro_index: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut store = Store::new();
    let args = store.put_stream(PendingStream::from(args));
    let item = match item {
        Some(item) => store.put_stream(PendingStream::from(item)),
        None => StreamHandle::default(),
    };
    let host = GatewiseHost::new(&mut store);
    // SAFETY: the table's ctx is `store`, which outlives the call; the core
    // consumes the two handles and touches tokens only through the table.
    let output = unsafe { gatewise_expand(&host, macro_index, args, item) };
    // What goes wrong from here on is the core's result.
    store.call = None;
    let output = if output.0 == 0 {
        store.fail(Fault::NoStream)
    } else {
        store.take_stream(output)
    };
    match (output, store.failure) {
        (Some(output), None) => output.finish(),
        (_, failure) => internal_error(&internal_error_message(macro_index, failure)),
    }
}

/// The text of the internal error of macro number `macro_index`.
fn internal_error_message(macro_index: u32, failure: Option<Failure>) -> String {
    let mut message = String::from("gatewise: internal error");
    if let Some(name) = MACRO_NAMES.get(macro_index as usize) {
        message += " in `";
        message += name;
        message += "`";
    }
    if let Some(failure) = failure {
        message += ": ";
        message += &failure.describe();
    }
    message
}

// `compile_error! { ... }`: braces make it valid as an item and as an expression.
fn internal_error(message: &str) -> TokenStream {
    let message = TokenTree::Literal(Literal::string(message));
    [
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', proc_macro::Spacing::Alone)),
        TokenTree::Group(Group::new(proc_macro::Delimiter::Brace, message.into())),
    ]
    .into_iter()
    .collect()
}

/// What went wrong in a host call.
enum Fault {
    /// A handle of the kind named that is 0.
    Zero(&'static str),
    /// A handle of the kind named that is beyond any the store gave out.
    Unknown(&'static str),
    /// A handle of the kind named that was given back already.
    Stale(&'static str),
    /// A handle of the first kind named that stands for the second.
    WrongKind(&'static str, &'static str),
    /// A tree of the first kind named where the second belongs.
    WrongTree(&'static str, &'static str),
    /// A number that is no value of the type named.
    BadValue(u32, &'static str),
    BadText,
    /// A group of stream_build with fewer children than its size.
    Unclosed,
    /// The panic's message, if it has one.
    Panic(Option<String>),
    /// The core gave back no stream.
    NoStream,
}

/// The first fault of a macro call and the host call it happened in; `None`
/// for the core's result, after every call.
struct Failure {
    call: Option<&'static str>,
    fault: Fault,
}

/// The words in order, as one text. In place of `format!`, whose every use is
/// code of its own in a build without optimisation.
fn words(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

impl Failure {
    fn describe(&self) -> String {
        let number;
        let given = match &self.fault {
            Fault::Zero(kind) => words(&["a zero ", kind, " handle"]),
            Fault::Unknown(kind) => words(&["a ", kind, " handle it never gave out"]),
            Fault::Stale(kind) => words(&["a stale ", kind, " handle"]),
            Fault::WrongKind(kind, found) => words(&["a ", kind, " handle that holds a ", found]),
            Fault::WrongTree(found, wanted) => words(&[found, " where ", wanted, " belongs"]),
            Fault::BadValue(value, what) => {
                number = value.to_string();
                words(&[&number, " as a ", what])
            }
            Fault::BadText => "text that is not UTF-8".to_string(),
            Fault::Unclosed => "a group with fewer children than its size".to_string(),
            Fault::NoStream => "no stream".to_string(),
            Fault::Panic(message) => {
                let call = self.call.unwrap_or("the core");
                return match message {
                    Some(message) => words(&["`", call, "` panicked: ", message]),
                    None => words(&["`", call, "` panicked"]),
                };
            }
        };
        match self.call {
            Some(call) => words(&["`", call, "` was given ", &given]),
            None => words(&["the core gave back ", &given]),
        }
    }
}

/// The message of a panic's payload when it is text, as the payload of
/// `panic!` is.
fn panic_message(payload: &(dyn Any + Send)) -> Option<String> {
    if let Some(message) = payload.downcast_ref::<&str>() {
        return Some(message.to_string());
    }
    payload.downcast_ref::<String>().cloned()
}

impl Utf8 {
    /// # Safety
    /// `ptr` must point at `len` readable bytes for the lifetime `'a`.
    unsafe fn as_str<'a>(self) -> Option<&'a str> {
        if self.len == 0 {
            return Some("");
        }
        // SAFETY: as the caller promises.
        std::str::from_utf8(unsafe { std::slice::from_raw_parts(self.ptr, self.len) }).ok()
    }
}

/// Runs call `name` on the store behind `ctx`. A panic is the store's
/// failure, since it must not unwind into C++; the shim then answers the
/// default it started with. One function for every shim (`run` writes the
/// shim's result), so there is one instance of the panic machinery, not one a
/// call.
///
/// # Safety
/// `ctx` must be the `&mut Store` a `GatewiseHost` was made from, not otherwise in use.
unsafe fn guard(ctx: *mut c_void, name: &'static str, run: &mut dyn FnMut(&mut Store)) {
    // SAFETY: as the caller promises.
    let store = unsafe { &mut *(ctx as *mut Store) };
    store.call = Some(name);
    if let Err(payload) = panic::catch_unwind(AssertUnwindSafe(|| run(&mut *store))) {
        let message = panic_message(&*payload);
        store.keep(Fault::Panic(message));
    }
}

/// A stream as the core builds it: trees pushed and whole streams spliced in,
/// made into one proc_macro stream only when it is read or handed on. Every
/// change to a proc_macro stream is a call into the compiler, so an output
/// costs one such call per run of pushed trees rather than one per tree.
struct PendingStream {
    /// The stream it started from; an empty one holds nothing.
    head: TokenStream,
    /// Streams spliced in after `head`, each after the trees pushed before it.
    parts: Vec<TokenStream>,
    /// Trees pushed since the last part.
    trees: Vec<TokenTree>,
}

// This crate is built without optimisation in a user's debug build, as every
// procedural macro is, so the code below keeps to plain loops and matches: at
// that level each iterator adapter and closure is a call of its own.
impl PendingStream {
    fn new() -> Self {
        PendingStream::from(TokenStream::new())
    }

    fn from(stream: TokenStream) -> Self {
        PendingStream {
            head: stream,
            parts: Vec::new(),
            trees: Vec::new(),
        }
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.parts.push(trees.into_iter().collect());
        }
    }

    fn is_empty(&self) -> bool {
        if !self.trees.is_empty() || !self.head.is_empty() {
            return false;
        }
        for part in &self.parts {
            if !part.is_empty() {
                return false;
            }
        }
        true
    }

    /// Appends `trees`, leaving it empty.
    fn take_trees(&mut self, trees: &mut Vec<TokenTree>) {
        if self.trees.is_empty() {
            std::mem::swap(&mut self.trees, trees);
        } else {
            self.trees.append(trees);
        }
    }

    fn append(&mut self, stream: TokenStream) {
        self.flush();
        self.parts.push(stream);
    }

    fn finish(mut self) -> TokenStream {
        if self.parts.is_empty() {
            if self.trees.is_empty() {
                return self.head;
            }
            if self.head.is_empty() {
                return self.trees.into_iter().collect();
            }
        }
        self.flush();
        let mut streams = Vec::with_capacity(self.parts.len() + 1);
        streams.push(self.head);
        streams.append(&mut self.parts);
        streams.into_iter().collect()
    }
}

/// What a handle stands for: handles of every kind index one list, so a
/// handle of one kind that names a slot of another is caught.
enum Slot {
    Free,
    Stream(PendingStream),
    Tree(TokenTree),
    Iter(token_stream::IntoIter),
    Span(Span),
}

impl Slot {
    fn kind(&self) -> &'static str {
        match self {
            Slot::Free => "free slot",
            Slot::Stream(_) => "stream",
            Slot::Tree(_) => "tree",
            Slot::Iter(_) => "iterator",
            Slot::Span(_) => "span",
        }
    }
}

pub struct Store {
    slots: Vec<Slot>,
    /// Text handed to the core; each String's buffer stays put until the call ends.
    texts: Vec<String>,
    /// The host call running, for a failure; `None` once the core is done.
    call: Option<&'static str>,
    failure: Option<Failure>,
}

/// A group of `stream_build` whose children are still coming.
struct OpenGroup {
    delimiter: proc_macro::Delimiter,
    span: Span,
    /// Where its children start in the list of trees made.
    start: usize,
    /// Children still to come.
    left: u32,
}

fn group(delimiter: proc_macro::Delimiter, span: Span, stream: TokenStream) -> TokenTree {
    let mut group = Group::new(delimiter, stream);
    group.set_span(span);
    TokenTree::Group(group)
}

fn tree_kind(tree: &TokenTree) -> &'static str {
    match tree {
        TokenTree::Group(_) => "a group",
        TokenTree::Ident(_) => "an identifier",
        TokenTree::Punct(_) => "a punct",
        TokenTree::Literal(_) => "a literal",
    }
}

// Finding and taking what a handle stands for, of the kind the call expects.
impl Store {
    fn new() -> Self {
        Store {
            // Enough for a typical call, so the list rarely grows.
            slots: Vec::with_capacity(32),
            texts: Vec::new(),
            call: None,
            failure: None,
        }
    }

    fn put(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    fn put_stream(&mut self, stream: PendingStream) -> StreamHandle {
        StreamHandle(self.put(Slot::Stream(stream)))
    }

    fn put_tree(&mut self, tree: TokenTree) -> TreeHandle {
        TreeHandle(self.put(Slot::Tree(tree)))
    }

    /// Keeps `fault` if it is the first, and answers the default. The work
    /// is in `keep`, so that each type answered adds only this shell.
    fn fail<T: Default>(&mut self, fault: Fault) -> T {
        self.keep(fault);
        T::default()
    }

    fn keep(&mut self, fault: Fault) {
        if self.failure.is_none() {
            self.failure = Some(Failure {
                call: self.call,
                fault,
            });
        }
    }

    /// Fails for handle `handle` of kind `kind`, which names no slot of its kind.
    fn misfit<T: Default>(&mut self, handle: u32, kind: &'static str) -> T {
        self.keep_misfit(handle, kind);
        T::default()
    }

    fn keep_misfit(&mut self, handle: u32, kind: &'static str) {
        let index = (handle as usize).wrapping_sub(1);
        let fault = if handle == 0 {
            Fault::Zero(kind)
        } else if index >= self.slots.len() {
            Fault::Unknown(kind)
        } else if let Slot::Free = self.slots[index] {
            Fault::Stale(kind)
        } else {
            Fault::WrongKind(kind, self.slots[index].kind())
        };
        self.keep(fault);
    }

    fn take_stream(&mut self, handle: StreamHandle) -> Option<PendingStream> {
        let index = (handle.0 as usize).wrapping_sub(1);
        if index < self.slots.len() && matches!(self.slots[index], Slot::Stream(_)) {
            if let Slot::Stream(stream) = std::mem::replace(&mut self.slots[index], Slot::Free) {
                return Some(stream);
            }
        }
        self.misfit(handle.0, "stream")
    }

    fn take_tree(&mut self, handle: TreeHandle) -> Option<TokenTree> {
        let index = (handle.0 as usize).wrapping_sub(1);
        if index < self.slots.len() && matches!(self.slots[index], Slot::Tree(_)) {
            if let Slot::Tree(tree) = std::mem::replace(&mut self.slots[index], Slot::Free) {
                return Some(tree);
            }
        }
        self.misfit(handle.0, "tree")
    }

    fn stream(&mut self, handle: StreamHandle) -> Option<&mut PendingStream> {
        let index = (handle.0 as usize).wrapping_sub(1);
        if index >= self.slots.len() || !matches!(self.slots[index], Slot::Stream(_)) {
            return self.misfit(handle.0, "stream");
        }
        match &mut self.slots[index] {
            Slot::Stream(found) => Some(found),
            _ => None,
        }
    }

    fn tree(&mut self, handle: TreeHandle) -> Option<&mut TokenTree> {
        let index = (handle.0 as usize).wrapping_sub(1);
        if index >= self.slots.len() || !matches!(self.slots[index], Slot::Tree(_)) {
            return self.misfit(handle.0, "tree");
        }
        match &mut self.slots[index] {
            Slot::Tree(found) => Some(found),
            _ => None,
        }
    }

    fn span(&mut self, handle: SpanHandle) -> Option<Span> {
        let index = (handle.0 as usize).wrapping_sub(1);
        if index < self.slots.len() {
            if let Slot::Span(span) = &self.slots[index] {
                return Some(*span);
            }
        }
        self.misfit(handle.0, "span")
    }

    /// The span an entry or a call names, 0 being the call site.
    fn span_or_call_site(&mut self, handle: SpanHandle) -> Option<Span> {
        // Not `== SpanHandle::default()`: unoptimised, that is two calls an entry.
        if handle.0 == 0 {
            return Some(Span::call_site());
        }
        self.span(handle)
    }

    /// Reads text the core passes for the call it is made in.
    fn text<'a>(&mut self, text: Utf8) -> Option<&'a str> {
        // SAFETY: the core's text stays valid for the call it is passed to.
        match unsafe { text.as_str() } {
            Some(text) => Some(text),
            None => self.fail(Fault::BadText),
        }
    }
}

// One method per line of bridge.def, with its parameters and result.
impl Store {
    fn stream_new(&mut self) -> StreamHandle {
        self.put_stream(PendingStream::new())
    }

    fn stream_is_empty(&mut self, stream: StreamHandle) -> bool {
        match self.stream(stream) {
            Some(stream) => stream.is_empty(),
            None => true,
        }
    }

    fn stream_push(&mut self, stream: StreamHandle, owned_tree: TreeHandle) {
        if let Some(tree) = self.take_tree(owned_tree) {
            if let Some(stream) = self.stream(stream) {
                stream.trees.push(tree);
            }
        }
    }

    fn stream_drop(&mut self, owned_stream: StreamHandle) {
        self.take_stream(owned_stream);
    }

    fn stream_into_iter(&mut self, owned_stream: StreamHandle) -> IterHandle {
        match self.take_stream(owned_stream) {
            Some(stream) => IterHandle(self.put(Slot::Iter(stream.finish().into_iter()))),
            None => IterHandle::default(),
        }
    }

    fn iter_next(&mut self, iter: IterHandle) -> TreeInfo {
        let index = (iter.0 as usize).wrapping_sub(1);
        let tree = match self.slots.get_mut(index) {
            Some(Slot::Iter(iter)) => iter.next(),
            _ => return self.misfit(iter.0, "iterator"),
        };
        let tree = match tree {
            Some(tree) => tree,
            None => return TreeInfo::default(),
        };
        let (kind, value, spacing) = match &tree {
            TokenTree::Group(group) => (
                Kind::GROUP,
                Delimiter::from_proc_macro(group.delimiter()).0,
                Spacing::ALONE,
            ),
            TokenTree::Ident(_) => (Kind::IDENT, 0, Spacing::ALONE),
            TokenTree::Punct(punct) => (
                Kind::PUNCT,
                punct.as_char() as u32,
                Spacing::from_proc_macro(punct.spacing()),
            ),
            TokenTree::Literal(_) => (Kind::LITERAL, 0, Spacing::ALONE),
        };
        TreeInfo {
            tree: self.put_tree(tree),
            kind,
            value,
            spacing,
        }
    }

    fn iter_drop(&mut self, owned_iter: IterHandle) {
        let index = (owned_iter.0 as usize).wrapping_sub(1);
        match self.slots.get_mut(index) {
            Some(slot @ Slot::Iter(_)) => *slot = Slot::Free,
            _ => self.misfit(owned_iter.0, "iterator"),
        }
    }

    fn tree_span(&mut self, tree: TreeHandle) -> SpanHandle {
        match self.tree(tree) {
            Some(tree) => {
                let span = tree.span();
                SpanHandle(self.put(Slot::Span(span)))
            }
            None => SpanHandle::default(),
        }
    }

    fn tree_text(&mut self, tree: TreeHandle, len: *mut usize) -> *const u8 {
        let text = match self.tree(tree) {
            Some(TokenTree::Ident(ident)) => ident.to_string(),
            Some(TokenTree::Literal(literal)) => literal.to_string(),
            Some(other) => {
                let found = tree_kind(other);
                self.keep(Fault::WrongTree(found, "an identifier or a literal"));
                return std::ptr::null();
            }
            None => return std::ptr::null(),
        };
        // SAFETY: the core passes a place for the length that it owns for the call.
        unsafe { *len = text.len() };
        let ptr = text.as_ptr();
        // Moving the String into the Vec leaves its buffer where it is.
        self.texts.push(text);
        ptr
    }

    fn tree_drop(&mut self, owned_tree: TreeHandle) {
        self.take_tree(owned_tree);
    }

    fn group_new(&mut self, delimiter: Delimiter, owned_stream: StreamHandle) -> TreeHandle {
        let stream = match self.take_stream(owned_stream) {
            Some(stream) => stream.finish(),
            None => return TreeHandle::default(),
        };
        match delimiter.to_proc_macro() {
            Some(delimiter) => self.put_tree(TokenTree::Group(Group::new(delimiter, stream))),
            None => self.fail(Fault::BadValue(delimiter.0, "delimiter")),
        }
    }

    fn group_stream(&mut self, group: TreeHandle) -> StreamHandle {
        let stream = match self.tree(group) {
            Some(TokenTree::Group(group)) => group.stream(),
            Some(other) => {
                let found = tree_kind(other);
                return self.fail(Fault::WrongTree(found, "a group"));
            }
            None => return StreamHandle::default(),
        };
        self.put_stream(PendingStream::from(stream))
    }

    fn ident_new(&mut self, text: Utf8, span: SpanHandle) -> TreeHandle {
        match (self.text(text), self.span(span)) {
            // Ident::new panics on text that is no identifier: guard catches that.
            (Some(text), Some(span)) => self.put_tree(TokenTree::Ident(Ident::new(text, span))),
            _ => TreeHandle::default(),
        }
    }

    fn span_call_site(&mut self) -> SpanHandle {
        SpanHandle(self.put(Slot::Span(Span::call_site())))
    }

    fn stream_build(&mut self, entries: *const TokenSpec, count: usize) -> StreamHandle {
        let entries = if count == 0 {
            &[][..]
        } else {
            // SAFETY: the core passes `count` entries that stay valid for the call.
            unsafe { std::slice::from_raw_parts(entries, count) }
        };
        let mut top = PendingStream::new();
        // The trees made and not yet in a group, in order: an open group's
        // children are the trees from its `start` on.
        let mut trees: Vec<TokenTree> = Vec::with_capacity(count);
        // The groups being filled, innermost last.
        let mut open: Vec<OpenGroup> = Vec::new();
        for entry in entries {
            let span = match self.span_or_call_site(entry.span) {
                Some(span) => span,
                None => return StreamHandle::default(),
            };
            match entry.kind {
                SpecKind::GROUP => {
                    let delimiter = match entry.delimiter.to_proc_macro() {
                        Some(delimiter) => delimiter,
                        None => return self.fail(Fault::BadValue(entry.delimiter.0, "delimiter")),
                    };
                    if entry.size > 0 {
                        open.push(OpenGroup {
                            delimiter,
                            span,
                            start: trees.len(),
                            left: entry.size,
                        });
                        continue;
                    }
                    trees.push(group(delimiter, span, TokenStream::new()));
                }
                SpecKind::IDENT => match self.text(entry.text) {
                    // Ident::new panics on text that is no identifier: guard catches that.
                    Some(text) => trees.push(TokenTree::Ident(Ident::new(text, span))),
                    None => return StreamHandle::default(),
                },
                SpecKind::PUNCT => {
                    let spacing = match entry.spacing.to_proc_macro() {
                        Some(spacing) => spacing,
                        None => return self.fail(Fault::BadValue(entry.spacing.0, "spacing")),
                    };
                    match char::from_u32(entry.value) {
                        // Punct::new panics on a character that is no punct: guard catches that.
                        Some(ch) => {
                            let mut punct = Punct::new(ch, spacing);
                            punct.set_span(span);
                            trees.push(TokenTree::Punct(punct));
                        }
                        None => return self.fail(Fault::BadValue(entry.value, "character")),
                    }
                }
                SpecKind::LITERAL => match self.text(entry.text) {
                    Some(text) => {
                        let mut literal = Literal::string(text);
                        literal.set_span(span);
                        trees.push(TokenTree::Literal(literal));
                    }
                    None => return StreamHandle::default(),
                },
                SpecKind::TREE => match self.take_tree(TreeHandle(entry.value)) {
                    Some(tree) => trees.push(tree),
                    None => return StreamHandle::default(),
                },
                SpecKind::STREAM => {
                    let stream = match self.take_stream(StreamHandle(entry.value)) {
                        Some(stream) => stream.finish(),
                        None => return StreamHandle::default(),
                    };
                    if open.is_empty() {
                        // At the top a spliced stream is handed on whole, never walked.
                        top.take_trees(&mut trees);
                        top.append(stream);
                        continue;
                    }
                    // In a group (attribute tokens) its trees are the group's.
                    trees.extend(stream);
                }
                _ => return self.fail(Fault::BadValue(entry.kind.0, "kind of entry")),
            }
            // That was one child of the innermost group: close each group it completes.
            while let Some(parent) = open.last_mut() {
                parent.left -= 1;
                if parent.left > 0 {
                    break;
                }
                if let Some(done) = open.pop() {
                    let contents: TokenStream = trees.drain(done.start..).collect();
                    trees.push(group(done.delimiter, done.span, contents));
                }
            }
        }
        if !open.is_empty() {
            return self.fail(Fault::Unclosed);
        }
        top.take_trees(&mut trees);
        self.put_stream(top)
    }
}

// proc_macro's tokens exist only while a macro runs, so these tests drive the
// table with what needs none of them: bad handles, bad values, and a panic
// from proc_macro itself. tests/gatewise-tests covers the rest.
#[cfg(test)]
mod tests {
    use super::*;

    /// Calls through the table.
    type Run<'a> = dyn Fn(&GatewiseHost) + 'a;

    /// The internal error of macro 3 (`since`) after `run` uses the table.
    fn error_after(run: &Run) -> String {
        let mut store = Store::new();
        let host = GatewiseHost::new(&mut store);
        run(&host);
        internal_error_message(3, store.failure.take())
    }

    #[test]
    fn the_first_failure_names_the_macro_the_call_and_what_it_was_given() {
        let not_utf8 = [0xffu8];
        let cases: [(&Run<'_>, &str); 7] = [
            (
                &|host| unsafe {
                    (host.stream_push)(host.ctx, StreamHandle(0), TreeHandle(0));
                    // Only the first failure is told.
                    (host.stream_drop)(host.ctx, StreamHandle(7));
                },
                "`stream_push` was given a zero tree handle",
            ),
            (
                &|host| unsafe { (host.stream_drop)(host.ctx, StreamHandle(7)) },
                "`stream_drop` was given a stream handle it never gave out",
            ),
            (
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.stream_drop)(host.ctx, stream);
                    (host.stream_is_empty)(host.ctx, stream);
                },
                "`stream_is_empty` was given a stale stream handle",
            ),
            (
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.tree_drop)(host.ctx, TreeHandle(stream.0));
                },
                "`tree_drop` was given a tree handle that holds a stream",
            ),
            (
                &|host| unsafe {
                    let stream = (host.stream_new)(host.ctx);
                    (host.group_new)(host.ctx, Delimiter(7), stream);
                },
                "`group_new` was given 7 as a delimiter",
            ),
            (
                &|host| unsafe {
                    let text = Utf8 {
                        ptr: not_utf8.as_ptr(),
                        len: 1,
                    };
                    (host.ident_new)(host.ctx, text, SpanHandle(0));
                },
                "`ident_new` was given text that is not UTF-8",
            ),
            (
                // Outside a macro proc_macro panics at its first call: the
                // shim catches it and answers 0.
                &|host| unsafe { assert!((host.span_call_site)(host.ctx) == SpanHandle(0)) },
                "`span_call_site` panicked: procedural macro API is used outside of a procedural macro",
            ),
        ];
        for (run, expected) in cases {
            let message = error_after(run);
            let prefix = "gatewise: internal error in `since`: ";
            assert_eq!(message.strip_prefix(prefix), Some(expected), "{}", message);
        }
    }

    #[test]
    fn the_core_giving_back_no_stream_is_told_too() {
        let failure = |fault| Some(Failure { call: None, fault });
        let cases = [
            (
                9,
                failure(Fault::NoStream),
                "gatewise: internal error in `cfg`: the core gave back no stream",
            ),
            (
                0,
                failure(Fault::Stale("stream")),
                "gatewise: internal error in `stable`: the core gave back a stale stream handle",
            ),
            (99, None, "gatewise: internal error"),
        ];
        for (index, failure, expected) in cases {
            assert_eq!(internal_error_message(index, failure), expected);
        }
    }
}
