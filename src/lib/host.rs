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
    let mut store = Store::default();
    let args = put(&mut store.streams, Some(Building::from(args)));
    let item = item.map_or(0, |item| {
        put(&mut store.streams, Some(Building::from(item)))
    });
    let host = GatewiseHost::new(&mut store);
    // SAFETY: the table's ctx is `store`, which outlives the call; the core
    // consumes the two handles and touches tokens only through the table.
    let output = unsafe { gatewise_expand(&host, macro_index, args, item) };
    let output = take(&mut store.streams, output, &mut store.failed);
    match output {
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

/// Runs one call on the store behind `ctx`; a panic marks the store failed
/// and yields the result type's default, since it must not unwind into C++.
///
/// # Safety
/// `ctx` must be the `&mut Store` a `GatewiseHost` was made from, not otherwise in use.
unsafe fn guard<R: Default>(ctx: *mut c_void, call: impl FnOnce(&mut Store) -> R) -> R {
    // SAFETY: as the caller promises.
    let store = unsafe { &mut *(ctx as *mut Store) };
    match panic::catch_unwind(AssertUnwindSafe(|| call(&mut *store))) {
        Ok(result) => result,
        Err(_) => {
            store.failed = true;
            R::default()
        }
    }
}

/// A stream as the core builds it: trees pushed and whole streams appended,
/// made into one proc_macro stream only when it is read or handed on. Every
/// change to a proc_macro stream is a call into the compiler, so an output
/// costs one such call per run of pushed trees rather than one per tree.
#[derive(Default)]
struct Building {
    parts: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Building {
    fn from(stream: TokenStream) -> Self {
        Building {
            parts: vec![stream],
            trees: Vec::new(),
        }
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            self.parts.push(self.trees.drain(..).collect());
        }
    }

    fn is_empty(&self) -> bool {
        self.trees.is_empty() && self.parts.iter().all(TokenStream::is_empty)
    }

    fn finish(mut self) -> TokenStream {
        self.flush();
        if self.parts.len() == 1 {
            if let Some(stream) = self.parts.pop() {
                return stream;
            }
        }
        self.parts.into_iter().collect()
    }
}

#[derive(Default)]
pub struct Store {
    streams: Vec<Option<Building>>,
    trees: Vec<Option<TokenTree>>,
    iters: Vec<Option<token_stream::IntoIter>>,
    spans: Vec<Span>,
    /// Text handed to the core; each String's buffer stays put until the call ends.
    texts: Vec<String>,
    failed: bool,
}

fn put<T>(slots: &mut Vec<T>, value: T) -> u32 {
    slots.push(value);
    u32::try_from(slots.len()).unwrap_or(0)
}

fn slot<'a, T>(slots: &'a mut [Option<T>], handle: u32, failed: &mut bool) -> Option<&'a mut T> {
    let found = (handle as usize)
        .checked_sub(1)
        .and_then(|i| slots.get_mut(i))
        .and_then(Option::as_mut);
    *failed |= found.is_none();
    found
}

fn take<T>(slots: &mut [Option<T>], handle: u32, failed: &mut bool) -> Option<T> {
    let found = (handle as usize)
        .checked_sub(1)
        .and_then(|i| slots.get_mut(i))
        .and_then(Option::take);
    *failed |= found.is_none();
    found
}

// One method per line of bridge.def, with its parameters and result.
impl Store {
    fn put_tree(&mut self, tree: TokenTree) -> u32 {
        put(&mut self.trees, Some(tree))
    }

    fn tree(&mut self, handle: u32) -> Option<&mut TokenTree> {
        slot(&mut self.trees, handle, &mut self.failed)
    }

    fn span(&mut self, handle: u32) -> Option<Span> {
        let found = (handle as usize)
            .checked_sub(1)
            .and_then(|i| self.spans.get(i))
            .copied();
        self.failed |= found.is_none();
        found
    }

    fn group(&mut self, handle: u32) -> Option<&Group> {
        match slot(&mut self.trees, handle, &mut self.failed) {
            Some(TokenTree::Group(group)) => Some(group),
            Some(_) => {
                self.failed = true;
                None
            }
            None => None,
        }
    }

    fn fail<T: Default>(&mut self) -> T {
        self.failed = true;
        T::default()
    }

    fn stream_new(&mut self) -> u32 {
        put(&mut self.streams, Some(Building::default()))
    }

    fn stream_is_empty(&mut self, stream: u32) -> bool {
        match slot(&mut self.streams, stream, &mut self.failed) {
            Some(stream) => stream.is_empty(),
            None => true,
        }
    }

    fn stream_push(&mut self, stream: u32, owned_tree: u32) {
        let tree = take(&mut self.trees, owned_tree, &mut self.failed);
        if let (Some(stream), Some(tree)) =
            (slot(&mut self.streams, stream, &mut self.failed), tree)
        {
            stream.trees.push(tree);
        }
    }

    fn stream_append(&mut self, stream: u32, owned_other: u32) {
        let other = take(&mut self.streams, owned_other, &mut self.failed);
        if let (Some(stream), Some(other)) =
            (slot(&mut self.streams, stream, &mut self.failed), other)
        {
            stream.flush();
            stream.parts.push(other.finish());
        }
    }

    fn stream_drop(&mut self, owned_stream: u32) {
        take(&mut self.streams, owned_stream, &mut self.failed);
    }

    fn stream_into_iter(&mut self, owned_stream: u32) -> u32 {
        match take(&mut self.streams, owned_stream, &mut self.failed) {
            Some(stream) => put(&mut self.iters, Some(stream.finish().into_iter())),
            None => 0,
        }
    }

    fn iter_next(&mut self, iter: u32) -> TreeInfo {
        let tree = match slot(&mut self.iters, iter, &mut self.failed).and_then(Iterator::next) {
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
            tree: self.put_tree(tree),
            kind,
            value,
            spacing,
        }
    }

    fn iter_drop(&mut self, owned_iter: u32) {
        take(&mut self.iters, owned_iter, &mut self.failed);
    }

    fn tree_span(&mut self, tree: u32) -> u32 {
        match self.tree(tree).map(|tree| tree.span()) {
            Some(span) => put(&mut self.spans, span),
            None => 0,
        }
    }

    fn tree_set_span(&mut self, tree: u32, span: u32) {
        let span = self.span(span);
        if let (Some(tree), Some(span)) = (self.tree(tree), span) {
            // For a group this is Group::set_span.
            tree.set_span(span);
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
        take(&mut self.trees, owned_tree, &mut self.failed);
    }

    fn group_new(&mut self, delimiter: u32, owned_stream: u32) -> u32 {
        let stream = take(&mut self.streams, owned_stream, &mut self.failed);
        let delimiter = match delimiter {
            0 => Delimiter::Parenthesis,
            1 => Delimiter::Brace,
            2 => Delimiter::Bracket,
            3 => Delimiter::None,
            _ => return self.fail(),
        };
        match stream {
            Some(stream) => self.put_tree(TokenTree::Group(Group::new(delimiter, stream.finish()))),
            None => 0,
        }
    }

    fn group_stream(&mut self, group: u32) -> u32 {
        match self.group(group).map(Group::stream) {
            Some(stream) => put(&mut self.streams, Some(Building::from(stream))),
            None => 0,
        }
    }

    fn ident_new(&mut self, text: Str, span: u32) -> u32 {
        // SAFETY: the core's text stays valid for the call it is passed to.
        let text = unsafe { text.as_str() };
        match (text, self.span(span)) {
            // Ident::new panics on text that is no identifier: guard catches that.
            (Some(text), Some(span)) => self.put_tree(TokenTree::Ident(Ident::new(text, span))),
            _ => self.fail(),
        }
    }

    fn punct_new(&mut self, ch: u32, spacing: u32) -> u32 {
        let spacing = match spacing {
            0 => Some(Spacing::Alone),
            1 => Some(Spacing::Joint),
            _ => None,
        };
        match (char::from_u32(ch), spacing) {
            (Some(ch), Some(spacing)) => self.put_tree(TokenTree::Punct(Punct::new(ch, spacing))),
            _ => self.fail(),
        }
    }

    fn literal_string(&mut self, text: Str) -> u32 {
        // SAFETY: the core's text stays valid for the call it is passed to.
        match unsafe { text.as_str() } {
            Some(text) => self.put_tree(TokenTree::Literal(Literal::string(text))),
            None => self.fail(),
        }
    }

    fn span_call_site(&mut self) -> u32 {
        put(&mut self.spans, Span::call_site())
    }
}
