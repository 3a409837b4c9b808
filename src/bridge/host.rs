// The token host over proc_macro: the C++ core sees tokens only as handles into
// a Store that lives on the stack for one macro call.
//
// A handle is its slot's index + 1, so 0 is never one. A handle that is 0,
// stale or of the wrong kind is a bug in the core: the call does nothing,
// answers 0 (or the like), and marks the store failed so the macro reports an
// internal error instead of emitting wrong code.

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::ffi::c_void;
use std::panic::{self, AssertUnwindSafe};

include!("bridge_generated.rs");

extern "C" {
    fn gatewise_expand(host: *const GatewiseHost, macro_index: u32, args: u32, item: u32) -> u32;
}

/// Runs macro number `macro_index` of macros.def through the core.
pub fn expand(macro_index: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut store = Store::new();
    let args = store.put(Slot::Stream(Building::from(args)));
    let item = match item {
        Some(item) => store.put(Slot::Stream(Building::from(item))),
        None => 0,
    };
    let host = GatewiseHost::new(&mut store);
    // SAFETY: the table's ctx is `store`, which outlives the call; the core
    // consumes the two handles and touches tokens only through the table.
    let output = unsafe { gatewise_expand(&host, macro_index, args, item) };
    match store.take_stream(output) {
        Some(output) if !store.failed => output.finish(),
        _ => internal_error(),
    }
}

// `compile_error! { ... }`: braces make it valid as an item and as an expression.
fn internal_error() -> TokenStream {
    let message = TokenTree::Literal(Literal::string("gatewise: internal error"));
    [
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, message.into())),
    ]
    .into_iter()
    .collect()
}

/// A tree as `iter_next` hands it out, laid out as `struct TreeInfo` in bridge.h.
#[repr(C)]
#[derive(Clone, Copy, Default)]
pub struct TreeInfo {
    tree: u32,
    kind: u32,
    value: u32,
    spacing: u32,
}

// bridge::Kind and the Delimiter codes of tokens.h.
const KIND_GROUP: u32 = 0;
const KIND_IDENT: u32 = 1;
const KIND_PUNCT: u32 = 2;
const KIND_LITERAL: u32 = 3;

/// An entry of `stream_build`, laid out as `struct TokenSpec` in bridge.h.
#[repr(C)]
pub struct TokenSpec {
    kind: u32,
    value: u32,
    spacing: u32,
    size: u32,
    span: u32,
    text: Str,
}

// bridge::SpecKind.
const SPEC_GROUP: u32 = 0;
const SPEC_IDENT: u32 = 1;
const SPEC_PUNCT: u32 = 2;
const SPEC_LITERAL: u32 = 3;
const SPEC_STREAM: u32 = 4;
const SPEC_TREE: u32 = 5;

fn delimiter_from_code(code: u32) -> Option<Delimiter> {
    match code {
        0 => Some(Delimiter::Parenthesis),
        1 => Some(Delimiter::Brace),
        2 => Some(Delimiter::Bracket),
        3 => Some(Delimiter::None),
        _ => None,
    }
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// Borrowed UTF-8 text, laid out as `struct Str` in bridge.h.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Str {
    ptr: *const u8,
    len: usize,
}

impl Default for Str {
    fn default() -> Self {
        Str {
            ptr: "".as_ptr(),
            len: 0,
        }
    }
}

impl Str {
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

/// Runs one call on the store behind `ctx`. A panic marks the store failed,
/// since it must not unwind into C++; the shim then answers the default it
/// started with. One function for every shim (`call` writes the shim's
/// result), so there is one instance of the panic machinery, not one a call.
///
/// # Safety
/// `ctx` must be the `&mut Store` a `GatewiseHost` was made from, not otherwise in use.
unsafe fn guard(ctx: *mut c_void, call: &mut dyn FnMut(&mut Store)) {
    // SAFETY: as the caller promises.
    let store = unsafe { &mut *(ctx as *mut Store) };
    if panic::catch_unwind(AssertUnwindSafe(|| call(&mut *store))).is_err() {
        store.failed = true;
    }
}

/// A stream as the core builds it: trees pushed and whole streams appended,
/// made into one proc_macro stream only when it is read or handed on. Every
/// change to a proc_macro stream is a call into the compiler, so an output
/// costs one such call per run of pushed trees rather than one per tree.
struct Building {
    /// The stream it started from; an empty one holds nothing.
    head: TokenStream,
    /// Streams appended after `head`, each after the trees pushed before it.
    parts: Vec<TokenStream>,
    /// Trees pushed since the last part.
    trees: Vec<TokenTree>,
}

// This crate is built without optimisation in a user's debug build, as every
// procedural macro is, so the code below keeps to plain loops and matches: at
// that level each iterator adapter and closure is a call of its own.
impl Building {
    fn new() -> Self {
        Building::from(TokenStream::new())
    }

    fn from(stream: TokenStream) -> Self {
        Building {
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

/// What a handle stands for: handles of every kind index one list.
enum Slot {
    Free,
    Stream(Building),
    Tree(TokenTree),
    Iter(token_stream::IntoIter),
    Span(Span),
}

pub struct Store {
    slots: Vec<Slot>,
    /// Text handed to the core; each String's buffer stays put until the call ends.
    texts: Vec<String>,
    failed: bool,
}

/// A group of `stream_build` whose children are still coming.
struct OpenGroup {
    delimiter: Delimiter,
    span: Span,
    /// Where its children start in the list of trees made.
    start: usize,
    /// Children still to come.
    left: u32,
}

fn group(delimiter: Delimiter, span: Span, stream: TokenStream) -> TokenTree {
    let mut group = Group::new(delimiter, stream);
    group.set_span(span);
    TokenTree::Group(group)
}

// Finding and taking what a handle stands for, of the kind the call expects.
impl Store {
    fn new() -> Self {
        Store {
            // Enough for a typical call, so the list rarely grows.
            slots: Vec::with_capacity(32),
            texts: Vec::new(),
            failed: false,
        }
    }

    fn put(&mut self, slot: Slot) -> u32 {
        self.slots.push(slot);
        self.slots.len() as u32
    }

    fn fail<T: Default>(&mut self) -> T {
        self.failed = true;
        T::default()
    }

    /// The slot of `handle`, which must hold something.
    fn slot(&mut self, handle: u32) -> Option<&mut Slot> {
        let index = (handle as usize).wrapping_sub(1);
        if index < self.slots.len() {
            return Some(&mut self.slots[index]);
        }
        self.failed = true;
        None
    }

    fn take_slot(&mut self, handle: u32) -> Slot {
        match self.slot(handle) {
            Some(slot) => std::mem::replace(slot, Slot::Free),
            None => Slot::Free,
        }
    }

    fn take_stream(&mut self, handle: u32) -> Option<Building> {
        match self.take_slot(handle) {
            Slot::Stream(stream) => Some(stream),
            other => self.refuse(handle, other),
        }
    }

    fn take_tree(&mut self, handle: u32) -> Option<TokenTree> {
        match self.take_slot(handle) {
            Slot::Tree(tree) => Some(tree),
            other => self.refuse(handle, other),
        }
    }

    /// Puts back what a take found in place of the kind it wanted.
    fn refuse<T>(&mut self, handle: u32, found: Slot) -> Option<T> {
        if let Slot::Free = found {
        } else if let Some(slot) = self.slot(handle) {
            *slot = found;
        }
        self.failed = true;
        None
    }

    fn stream(&mut self, handle: u32) -> Option<&mut Building> {
        let index = (handle as usize).wrapping_sub(1);
        if index >= self.slots.len() || !matches!(self.slots[index], Slot::Stream(_)) {
            self.failed = true;
            return None;
        }
        match &mut self.slots[index] {
            Slot::Stream(found) => Some(found),
            _ => None,
        }
    }

    fn tree(&mut self, handle: u32) -> Option<&mut TokenTree> {
        let index = (handle as usize).wrapping_sub(1);
        if index >= self.slots.len() || !matches!(self.slots[index], Slot::Tree(_)) {
            self.failed = true;
            return None;
        }
        match &mut self.slots[index] {
            Slot::Tree(found) => Some(found),
            _ => None,
        }
    }

    fn span(&mut self, handle: u32) -> Option<Span> {
        match self.slot(handle) {
            Some(Slot::Span(span)) => Some(*span),
            _ => self.fail(),
        }
    }

    /// The span an entry or a call names, 0 being the call site.
    fn span_or_call_site(&mut self, handle: u32) -> Option<Span> {
        if handle == 0 {
            return Some(Span::call_site());
        }
        self.span(handle)
    }
}

// One method per line of bridge.def, with its parameters and result.
impl Store {
    fn stream_new(&mut self) -> u32 {
        self.put(Slot::Stream(Building::new()))
    }

    fn stream_is_empty(&mut self, stream: u32) -> bool {
        match self.stream(stream) {
            Some(stream) => stream.is_empty(),
            None => true,
        }
    }

    fn stream_push(&mut self, stream: u32, owned_tree: u32) {
        if let Some(tree) = self.take_tree(owned_tree) {
            if let Some(stream) = self.stream(stream) {
                stream.trees.push(tree);
            }
        }
    }

    fn stream_append(&mut self, stream: u32, owned_other: u32) {
        if let Some(other) = self.take_stream(owned_other) {
            if let Some(stream) = self.stream(stream) {
                stream.append(other.finish());
            }
        }
    }

    fn stream_drop(&mut self, owned_stream: u32) {
        self.take_stream(owned_stream);
    }

    fn stream_into_iter(&mut self, owned_stream: u32) -> u32 {
        match self.take_stream(owned_stream) {
            Some(stream) => self.put(Slot::Iter(stream.finish().into_iter())),
            None => 0,
        }
    }

    fn iter_next(&mut self, iter: u32) -> TreeInfo {
        let tree = match self.slot(iter) {
            Some(Slot::Iter(iter)) => iter.next(),
            _ => return self.fail(),
        };
        let tree = match tree {
            Some(tree) => tree,
            None => return TreeInfo::default(),
        };
        let (kind, value, spacing) = match &tree {
            TokenTree::Group(group) => (KIND_GROUP, delimiter_code(group.delimiter()), 0),
            TokenTree::Ident(_) => (KIND_IDENT, 0, 0),
            TokenTree::Punct(punct) => (
                KIND_PUNCT,
                punct.as_char() as u32,
                (punct.spacing() == Spacing::Joint) as u32,
            ),
            TokenTree::Literal(_) => (KIND_LITERAL, 0, 0),
        };
        TreeInfo {
            tree: self.put(Slot::Tree(tree)),
            kind,
            value,
            spacing,
        }
    }

    fn iter_drop(&mut self, owned_iter: u32) {
        match self.take_slot(owned_iter) {
            Slot::Iter(_) => {}
            other => {
                self.refuse::<()>(owned_iter, other);
            }
        }
    }

    fn tree_span(&mut self, tree: u32) -> u32 {
        match self.tree(tree) {
            Some(tree) => {
                let span = tree.span();
                self.put(Slot::Span(span))
            }
            None => 0,
        }
    }

    fn tree_set_span(&mut self, tree: u32, span: u32) {
        if let Some(span) = self.span(span) {
            if let Some(tree) = self.tree(tree) {
                // For a group this is Group::set_span.
                tree.set_span(span);
            }
        }
    }

    fn tree_text(&mut self, tree: u32) -> Str {
        let text = match self.tree(tree) {
            Some(TokenTree::Ident(ident)) => ident.to_string(),
            Some(TokenTree::Literal(literal)) => literal.to_string(),
            Some(_) => return self.fail(),
            None => return Str::default(),
        };
        let view = Str {
            ptr: text.as_ptr(),
            len: text.len(),
        };
        // Moving the String into the Vec leaves its buffer where it is.
        self.texts.push(text);
        view
    }

    fn tree_drop(&mut self, owned_tree: u32) {
        self.take_tree(owned_tree);
    }

    fn group_new(&mut self, delimiter: u32, owned_stream: u32) -> u32 {
        let delimiter = match delimiter_from_code(delimiter) {
            Some(delimiter) => delimiter,
            None => return self.fail(),
        };
        match self.take_stream(owned_stream) {
            Some(stream) => self.put(Slot::Tree(TokenTree::Group(Group::new(
                delimiter,
                stream.finish(),
            )))),
            None => 0,
        }
    }

    fn group_stream(&mut self, group: u32) -> u32 {
        let stream = match self.tree(group) {
            Some(TokenTree::Group(group)) => group.stream(),
            _ => return self.fail(),
        };
        self.put(Slot::Stream(Building::from(stream)))
    }

    fn ident_new(&mut self, text: Str, span: u32) -> u32 {
        // SAFETY: the core's text stays valid for the call it is passed to.
        let text = unsafe { text.as_str() };
        match (text, self.span(span)) {
            // Ident::new panics on text that is no identifier: guard catches that.
            (Some(text), Some(span)) => self.put(Slot::Tree(TokenTree::Ident(Ident::new(text, span)))),
            _ => self.fail(),
        }
    }

    fn punct_new(&mut self, ch: u32, spacing: u32) -> u32 {
        let spacing = match spacing {
            0 => Spacing::Alone,
            1 => Spacing::Joint,
            _ => return self.fail(),
        };
        match char::from_u32(ch) {
            Some(ch) => self.put(Slot::Tree(TokenTree::Punct(Punct::new(ch, spacing)))),
            None => self.fail(),
        }
    }

    fn literal_string(&mut self, text: Str) -> u32 {
        // SAFETY: the core's text stays valid for the call it is passed to.
        match unsafe { text.as_str() } {
            Some(text) => self.put(Slot::Tree(TokenTree::Literal(Literal::string(text)))),
            None => self.fail(),
        }
    }

    fn span_call_site(&mut self) -> u32 {
        self.put(Slot::Span(Span::call_site()))
    }

    fn stream_build(&mut self, entries: *const TokenSpec, count: usize) -> u32 {
        let entries = if count == 0 {
            &[][..]
        } else {
            // SAFETY: the core passes `count` entries that stay valid for the call.
            unsafe { std::slice::from_raw_parts(entries, count) }
        };
        let mut top = Building::new();
        // The trees made and not yet in a group, in order: an open group's
        // children are the trees from its `start` on.
        let mut trees: Vec<TokenTree> = Vec::with_capacity(count);
        // The groups being filled, innermost last.
        let mut open: Vec<OpenGroup> = Vec::new();
        for entry in entries {
            let span = match self.span_or_call_site(entry.span) {
                Some(span) => span,
                None => return 0,
            };
            match entry.kind {
                SPEC_GROUP => {
                    let delimiter = match delimiter_from_code(entry.value) {
                        Some(delimiter) => delimiter,
                        None => return self.fail(),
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
                // SAFETY (text): the core's text stays valid for the call it is passed to.
                SPEC_IDENT => match unsafe { entry.text.as_str() } {
                    // Ident::new panics on text that is no identifier: guard catches that.
                    Some(text) => trees.push(TokenTree::Ident(Ident::new(text, span))),
                    None => return self.fail(),
                },
                SPEC_PUNCT => {
                    let spacing = if entry.spacing == 1 {
                        Spacing::Joint
                    } else {
                        Spacing::Alone
                    };
                    match char::from_u32(entry.value) {
                        Some(ch) => {
                            let mut punct = Punct::new(ch, spacing);
                            punct.set_span(span);
                            trees.push(TokenTree::Punct(punct));
                        }
                        None => return self.fail(),
                    }
                }
                SPEC_LITERAL => match unsafe { entry.text.as_str() } {
                    Some(text) => {
                        let mut literal = Literal::string(text);
                        literal.set_span(span);
                        trees.push(TokenTree::Literal(literal));
                    }
                    None => return self.fail(),
                },
                SPEC_TREE => match self.take_tree(entry.value) {
                    Some(tree) => trees.push(tree),
                    None => return 0,
                },
                SPEC_STREAM => {
                    let stream = match self.take_stream(entry.value) {
                        Some(stream) => stream.finish(),
                        None => return 0,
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
                _ => return self.fail(),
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
            return self.fail();
        }
        top.take_trees(&mut trees);
        self.put(Slot::Stream(top))
    }
}
